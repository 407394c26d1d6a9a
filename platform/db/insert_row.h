// The INSERT of one row from a list of columns and their values:
// "INSERT INTO <table> (<a>, <b>) VALUES (?, ?)", the values bound in order.
// Table and column names are the program's own identifiers, never outside
// text; values only ever travel as parameters. Any thread (a connection's own
// rule holds).
#pragma once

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

}  // namespace platform::db
