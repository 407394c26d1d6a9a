// The statement code of the SQL Server session (ODBC on SOCI's handle), run
// against PostgreSQL's ODBC driver: SQL Server itself cannot run here.
#include <gtest/gtest.h>

#include <memory>

#include "platform/db/backend_session.h"
#include "platform/db/db_error.h"
#include "platform/db/pg_test_database.h"

namespace platform::db::internal {
namespace {

using money::Money;

class OdbcSessionTest : public ::testing::Test {
 protected:
  // When QV_TEST_PG is unset or no PostgreSQL ODBC driver opens, GTEST_SKIP in SetUp marks the
  // test skipped and its body does not run, rather than failing it.
  void SetUp() override {
    const auto server = TestPgDatabase::ServerFromEnvironment();
    if (!server) GTEST_SKIP() << "QV_TEST_PG is not set";
    pg_ = std::make_unique<TestPgDatabase>(*server);
    const ConnectionSpec& spec = pg_->spec();
    try {
      // The connection string is built from the fresh database's spec with an empty password; the
      // port is 5432 when the spec names none.
      session_ = OpenOdbcSession(
          "DRIVER={PostgreSQL Unicode};SERVERNAME=" + spec.data_source +
          ";PORT=" + std::to_string(spec.port.value_or(5432)) + ";DATABASE=" +
          spec.initial_catalog + ";UID=" + spec.user_id + ";PWD=");
    } catch (const DbError& error) {
      GTEST_SKIP() << "no PostgreSQL ODBC driver: " << error.what();
    }
  }

  // Run takes the same two steps a statement needs before the session sees it: it parses the
  // placeholders, then resolves the parameters against them. Rows are collected only when `result`
  // is given.
  std::int64_t Run(const char* sql, const Params& params = {},
                   QueryResult* result = nullptr) {
    const ParsedSql parsed = ParsePlaceholders(sql);
    return session_->Run(parsed, ResolveArgs(parsed, params), result);
  }

  std::unique_ptr<TestPgDatabase> pg_;
  std::unique_ptr<BackendSession> session_;
};

TEST_F(OdbcSessionTest, BindsAndReadsEveryKindOfValue) {
  Run("CREATE TABLE t (id INTEGER, name VARCHAR(200), amount NUMERIC(19,4), "
      "at_time TIMESTAMP(3), ratio FLOAT, note TEXT)");
  const std::string long_text(10000, 'x');  // read back in several pieces
  const DateTime when = *MakeDateTime(2024, 3, 5, 18, 30, 1, 250);
  // Named placeholders are used here and a positional "?" in the next insert, so both forms go
  // through ParsePlaceholders.
  EXPECT_EQ(
      Run("INSERT INTO t VALUES (:id, :name, :amount, :at, :ratio, :note)",
          {{"id", std::int64_t{7}},
           {"name", "宫保鸡丁 'x'"},
           {"amount", Money::FromUnits(123456789012345)},
           {"at", when},
           {"ratio", 0.5},
           {"note", long_text}}),
      1);
  EXPECT_EQ(Run("INSERT INTO t (id) VALUES (?)", {8}), 1);
  QueryResult result;
  Run("SELECT * FROM t ORDER BY id", {}, &result);
  ASSERT_EQ(result.rows.size(), 2u);
  const Row& row = result.rows[0];
  // The row is asked for "ID" while the table declares id, so the lookup is expected to match a
  // column whose letter case differs.
  EXPECT_EQ(row.AsInt("ID"), 7);
  EXPECT_EQ(row.AsText("name"), "宫保鸡丁 'x'");
  // A unit count well beyond 32 bits checks that NUMERIC(19,4) round-trips without loss.
  EXPECT_EQ(row.AsMoney("amount"), Money::FromUnits(123456789012345));
  EXPECT_EQ(row.AsDateTime("at_time"), when);
  EXPECT_DOUBLE_EQ(row.AsDouble("ratio"), 0.5);
  EXPECT_EQ(row.AsText("note"), long_text);
  EXPECT_TRUE(result.rows[1].IsNull("amount"));
  EXPECT_TRUE(result.rows[1].IsNull("name"));

  // Affected rows of a conditional update; an empty result keeps its columns.
  EXPECT_EQ(Run("UPDATE t SET amount = ? WHERE id = ? AND amount IS NULL",
                {Money::FromUnits(2900), 8}),
            1);
  EXPECT_EQ(Run("UPDATE t SET amount = ? WHERE id = ? AND amount IS NULL",
                {Money::FromUnits(2900), 8}),
            0);
  QueryResult empty;
  // WHERE 1=0 returns no rows, yet the result must still describe both columns.
  Run("SELECT id, amount FROM t WHERE 1=0", {}, &empty);
  ASSERT_TRUE(empty.columns);
  EXPECT_EQ(empty.columns->size(), 2u);
  EXPECT_TRUE(empty.rows.empty());
  EXPECT_THROW(Run("SELECT * FROM no_such_table"), DbError);
}

TEST_F(OdbcSessionTest, TransactionsCommitAndRollBack) {
  Run("CREATE TABLE t (n INTEGER)");
  // A rolled-back insert followed by a committed one leaves only the value 2; AsInt(0) reads the
  // column by position.
  session_->Begin();
  Run("INSERT INTO t VALUES (1)");
  session_->Rollback();
  session_->Begin();
  Run("INSERT INTO t VALUES (2)");
  session_->Commit();
  QueryResult result;
  Run("SELECT n FROM t", {}, &result);
  ASSERT_EQ(result.rows.size(), 1u);
  EXPECT_EQ(result.rows[0].AsInt(0), 2);
}

}  // namespace
}  // namespace platform::db::internal
