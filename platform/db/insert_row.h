// The INSERT of one row from a list of columns and their values:
// "INSERT INTO <table> (<a>, <b>) VALUES (?, ?)", the values bound in order;
// several rows of the same columns as one statement per batch.
// Table and column names are the program's own identifiers, never outside
// text; values only ever travel as parameters. Any thread (a connection's own
// rule holds).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/sql_value.h"

namespace platform::db {

class Connection;

// One column of a row to insert and its value.
struct ColumnValue {
  ColumnValue(std::string column_name, Value column_value)  // NOLINT
      : column(std::move(column_name)), value(std::move(column_value)) {}

  std::string column;
  Value value;
};

// The statement that inserts `fields` into `table`: its columns in the order
// of `fields`, one "?" each.
std::string InsertRowSql(std::string_view table,
                         const std::vector<ColumnValue>& fields);

// Inserts `fields` as one row of `table` and returns the number of rows the
// statement added, as Connection::Execute does. Throws DbError as Execute.
std::int64_t InsertRow(Connection& conn, std::string_view table,
                       const std::vector<ColumnValue>& fields);

// As InsertRow, through Connection::ExecuteLater: inside a transaction a
// server's connection sends it with the next statement or the commit, and a
// failure is thrown there.
void InsertRowLater(Connection& conn, std::string_view table,
                    const std::vector<ColumnValue>& fields);

// Whether `a` and `b` name the same columns in the same order (the rows one
// InsertRows may take together).
bool SameColumns(const std::vector<ColumnValue>& a,
                 const std::vector<ColumnValue>& b);

// The most values one statement of InsertRows binds: below every backend's
// limit (SQLite's oldest default 999, SQL Server 2100).
inline constexpr std::size_t kMaxInsertValues = 999;

// The statement that inserts `rows` rows of the columns of `fields`:
// "INSERT INTO <table> (<a>, <b>) VALUES (?, ?), (?, ?)".
std::string InsertRowsSql(std::string_view table,
                          const std::vector<ColumnValue>& fields,
                          std::size_t rows);

// Inserts `rows` into `table` in their order, as few multi-row statements
// as kMaxInsertValues allows, and returns the number of rows added. Every
// row names the same columns in the same order (DbError otherwise, before
// any statement runs). Throws DbError as Execute.
std::int64_t InsertRows(Connection& conn, std::string_view table,
                        const std::vector<std::vector<ColumnValue>>& rows);

// As InsertRows, through Connection::ExecuteLater (see InsertRowLater); the
// check of the rows' columns is made at once.
void InsertRowsLater(Connection& conn, std::string_view table,
                     const std::vector<std::vector<ColumnValue>>& rows);

}  // namespace platform::db
