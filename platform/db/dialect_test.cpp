/*
 * Checks FirstRows on each backend for a lowercase DISTINCT, leading blanks, a trailing semicolon,
 * a zero count and the two inputs that throw, and checks the clock query and lock-hint texts.
 */
#include "platform/db/dialect.h"

#include <gtest/gtest.h>

#include "platform/db/db_error.h"

namespace platform::db {
namespace {

TEST(DialectTest, FirstRowsPerBackend) {
  const Dialect sql_server(Backend::kSqlServer);
  const Dialect postgresql(Backend::kPostgresql);
  EXPECT_EQ(
      sql_server.FirstRows("SELECT * FROM H_C_BillInfo ORDER BY Bill_ID", 1),
      "SELECT TOP 1 * FROM H_C_BillInfo ORDER BY Bill_ID");
  // TOP goes after DISTINCT, not after SELECT, and the two leading blanks are gone from the
  // result.
  EXPECT_EQ(sql_server.FirstRows("  select distinct Table_ID from t", 5),
            "select distinct TOP 5 Table_ID from t");
  EXPECT_EQ(postgresql.FirstRows("SELECT * FROM t ORDER BY a;", 3),
            "SELECT * FROM t ORDER BY a LIMIT 3");
  // A zero count is allowed and gives LIMIT 0.
  EXPECT_EQ(Dialect(Backend::kSqlite).FirstRows("SELECT 1", 0),
            "SELECT 1 LIMIT 0");
  // A statement that does not begin with SELECT throws even where LIMIT could simply be appended.
  EXPECT_THROW(postgresql.FirstRows("DELETE FROM t", 1), DbError);
  EXPECT_THROW(postgresql.FirstRows("SELECT 1", -1), DbError);
}

TEST(DialectTest, ServerClockAndLockHint) {
  EXPECT_EQ(Dialect(Backend::kSqlServer).NowExpression(), "getdate()");
  EXPECT_EQ(Dialect(Backend::kPostgresql).NowExpression(), "localtimestamp");
  EXPECT_EQ(Dialect(Backend::kSqlite).ServerClockQuery(),
            "SELECT datetime('now','localtime') AS CurrentDateTime");
  EXPECT_EQ(Dialect(Backend::kSqlServer).ExclusiveLockHint(),
            " WITH (TABLOCKX, HOLDLOCK)");
  EXPECT_EQ(Dialect(Backend::kPostgresql).ExclusiveLockHint(), "");
}

}  // namespace
}  // namespace platform::db
