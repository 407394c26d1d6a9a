/*
 * Checks the text InsertRowSql builds. It then uses a SQLite file in a temporary folder named per
 * process to check that InsertRow binds each value to its named column, leaves other columns null,
 * and throws DbError for an unknown column.
 */
#include "platform/db/insert_row.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/db/connection.h"

namespace platform::db {
namespace {

TEST(InsertRowSqlTest, NamesTheColumnsInOrderWithOneMarkEach) {
  EXPECT_EQ(
      InsertRowSql("H_C_BillPayment",
                   {{"Bill_ID", "B1"}, {"PayMode", 3}, {"Remark", Value()}}),
      "INSERT INTO H_C_BillPayment (Bill_ID, PayMode, Remark) "
      "VALUES (?, ?, ?)");
  EXPECT_EQ(InsertRowSql("T", {{"a", 1}}), "INSERT INTO T (a) VALUES (?)");
}

TEST(InsertRowTest, StoresEachValueInItsColumn) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("qv-insert-row-" + std::to_string(::getpid()));
  // Removing the folder first clears anything left by an earlier run with the same process id.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  {
    ConnectionSpec spec;
    spec.backend = Backend::kSqlite;
    spec.data_source = (dir / "test.db").string();
    Connection conn = Connection::Open(spec);
    conn.Execute("CREATE TABLE t (a INTEGER, b VARCHAR(20), c VARCHAR(20))");
    // A value that looks like SQL stays a value.
    EXPECT_EQ(InsertRow(conn, "t", {{"b", "x'); DROP TABLE t; --"}, {"a", 7}}),
              1);
    const auto row = conn.QueryFirst("SELECT a, b, c FROM t");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->AsInt("a"), 7);
    EXPECT_EQ(row->AsText("b"), "x'); DROP TABLE t; --");
    EXPECT_TRUE(row->IsNull("c"));
    EXPECT_THROW(InsertRow(conn, "t", {{"nosuch", 1}}), DbError);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace platform::db
