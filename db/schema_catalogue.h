// The catalogue of the back-office database: every table and column any
// module uses (from schema.txt, compiled in), and the statements that create
// them on SQLite, PostgreSQL or SQL Server. Read-only after first use; any
// thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/insert_row.h"
#include "platform/db/row.h"

namespace db {

enum class ColumnType {
  kText,  // text of at most `length` characters
  kInt,   // 32-bit integer
  kSmallInt,
  kBigInt,
  kBool,   // 0/1 as a small integer
  kMoney,  // exact decimal, four places (money and quantities)
  kDec0,   // exact whole number of 19 digits
  kFloat,
  kDateTime,
  kIdentity,  // the table's entry number, given by the database; its key
};

// The length of a text column without a limit ("text(max)").
inline constexpr int kUnboundedText = -1;

struct Column {
  std::string name;
  ColumnType type = ColumnType::kText;
  int length = 0;  // kText only; kUnboundedText: no limit
  bool not_null = false;
};

struct Table {
  std::string name;
  std::vector<Column> columns;
  std::vector<std::string> primary_key;  // empty: none (or the identity)
  std::vector<std::vector<std::string>> indexes;

  // The column of that name (any case), or nullptr.
  const Column* FindColumn(std::string_view column) const;
};

// All tables, in catalogue order.
const std::vector<Table>& Catalogue();

// The table of that name (any case), or nullptr.
const Table* FindTable(std::string_view name);

// `CopyRecordFields`: the values of `source` for every writable column of the
// catalogue's table `target` (all but its identity) that `source` also has,
// each typed as the target column holds it (NULL stays NULL); the row a copy
// of a record into `target` starts from. Throws platform::db::DbError for a
// table outside the catalogue or a value its column cannot hold.
std::vector<platform::db::ColumnValue> CopyRecordFields(
    const platform::db::Row& source, std::string_view target);

// The CREATE TABLE statement of `table` for `backend`.
std::string CreateTableSql(const Table& table, platform::db::Backend backend);

// The ALTER TABLE statement that adds the catalogue's column `column` of
// `table` to a table made without it. Throws DbError for a column the
// catalogue's table does not have.
std::string AddColumnSql(const Table& table, std::string_view column,
                         platform::db::Backend backend);

// The CREATE INDEX statements of `table` for `backend`.
std::vector<std::string> CreateIndexSql(const Table& table,
                                        platform::db::Backend backend);

// Creates every table and index of the catalogue in one transaction. Throws
// platform::db::DbError (nothing is left half made) when a table exists.
void CreateSchema(platform::db::Connection& connection);

// Creates one table of the catalogue and its indexes (the start step makes
// the tables of schema_upgrade.h this way). Throws DbError for a name that
// is not in the catalogue or a failing statement.
void CreateTable(platform::db::Connection& connection, std::string_view table);

// Creates the indexes of the catalogue's `table` that a database made by an
// earlier build lacks (found by their names). Throws DbError for a name that
// is not in the catalogue or a failing statement.
void CreateMissingIndexes(platform::db::Connection& connection,
                          std::string_view table);

}  // namespace db
