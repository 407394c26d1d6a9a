/*
 * Builds parameterized INSERT text from column lists and runs it through a Connection. A
 * single-row insert reuses the multi-row builder with one row. A multi-row insert first checks
 * that every row names the columns of the first row. It then cuts the rows into batches whose
 * bound values stay within kMaxInsertValues and binds the values row by row, in column order, to
 * match the marks.
 */
#include "platform/db/insert_row.h"

#include <algorithm>

#include "platform/db/connection.h"

namespace platform::db {

std::string InsertRowSql(std::string_view table,
                         const std::vector<ColumnValue>& fields) {
  return InsertRowsSql(table, fields, 1);
}

std::string InsertRowsSql(std::string_view table,
                          const std::vector<ColumnValue>& fields,
                          std::size_t rows) {
  std::string columns;
  std::string marks;
  for (const ColumnValue& field : fields) {
    if (!columns.empty()) {
      columns += ", ";
      marks += ", ";
    }
    // Column names go into the text as given, without quoting.
    columns += field.column;
    marks += "?";
  }
  std::string sql =
      "INSERT INTO " + std::string(table) + " (" + columns + ") VALUES ";
  for (std::size_t row = 0; row < rows; ++row) {
    if (row > 0) sql += ", ";
    sql += "(" + marks + ")";
  }
  return sql;
}

namespace {

Params ValuesOf(const std::vector<ColumnValue>& fields) {
  Params params;
  for (const ColumnValue& field : fields) params.Add(field.value);
  return params;
}

// Runs `run(sql, params)` for each statement that inserts `rows`, as few as
// kMaxInsertValues allows; `run` returns the rows a statement added.
template <typename Run>
std::int64_t ForEachInsert(std::string_view table,
                           const std::vector<std::vector<ColumnValue>>& rows,
                           Run run) {
  if (rows.empty()) return 0;
  const std::vector<ColumnValue>& first = rows.front();
  for (const auto& row : rows) {
    // Every row is checked before the first run call, so a mismatch throws before any statement is
    // sent.
    if (!SameColumns(row, first)) {
      throw DbError("rows of different columns for one insert into " +
                    std::string(table));
    }
  }
  // Example: 10 columns give 99 rows per statement (990 values), so 250 rows run as 99, 99 and 52.
  // An empty column list counts as one column so the division is defined, and a row of more than
  // 999 columns still goes one row per statement.
  const std::size_t per_statement = std::max<std::size_t>(
      1, kMaxInsertValues / std::max<std::size_t>(1, first.size()));
  std::int64_t added = 0;
  for (std::size_t at = 0; at < rows.size(); at += per_statement) {
    const std::size_t count = std::min(per_statement, rows.size() - at);
    Params params;
    for (std::size_t row = at; row < at + count; ++row) {
      for (const ColumnValue& field : rows[row]) params.Add(field.value);
    }
    // The text is built from the first row's columns; the SameColumns check above makes it match
    // every row of the batch.
    added += run(InsertRowsSql(table, first, count), params);
  }
  return added;
}

}  // namespace

std::int64_t InsertRow(Connection& conn, std::string_view table,
                       const std::vector<ColumnValue>& fields) {
  return conn.Execute(InsertRowSql(table, fields), ValuesOf(fields));
}

void InsertRowLater(Connection& conn, std::string_view table,
                    const std::vector<ColumnValue>& fields) {
  conn.ExecuteLater(InsertRowSql(table, fields), ValuesOf(fields));
}

bool SameColumns(const std::vector<ColumnValue>& a,
                 const std::vector<ColumnValue>& b) {
  // The four-iterator std::equal also compares lengths, so a row with an extra trailing column
  // differs; only the names are compared, never the values.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const ColumnValue& x, const ColumnValue& y) {
                      return x.column == y.column;
                    });
}

std::int64_t InsertRows(Connection& conn, std::string_view table,
                        const std::vector<std::vector<ColumnValue>>& rows) {
  return ForEachInsert(table, rows,
                       [&conn](const std::string& sql, const Params& params) {
                         return conn.Execute(sql, params);
                       });
}

void InsertRowsLater(Connection& conn, std::string_view table,
                     const std::vector<std::vector<ColumnValue>>& rows) {
  ForEachInsert(table, rows,
                [&conn](const std::string& sql, const Params& params) {
                  conn.ExecuteLater(sql, params);
                  // ExecuteLater reports no count, so each batch adds zero, and InsertRowsLater
                  // drops the total.
                  return std::int64_t{0};
                });
}

}  // namespace platform::db
