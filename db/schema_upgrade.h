// What this build adds to a database an earlier build made: the tables it
// makes when they are missing, the columns it adds to older tables and the
// indexes it adds to them. The one list of them; every program runs
// UpgradeSchema once when it starts (backoffice/common/data/database_start.h),
// so nothing else makes a table. Any thread, one connection each.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/connection.h"

namespace db {

// A column of the catalogue that a table of an earlier build lacks.
struct AddedColumn {
  std::string_view table;
  std::string_view column;
};

// What a start adds, each named as in the catalogue (schema.txt), which
// holds the whole table with its columns and indexes.
struct SchemaAdditions {
  // Tables an earlier build's database may lack, made whole (with their
  // indexes) in this order.
  std::span<const std::string_view> tables;
  // Columns added to an existing table (ALTER TABLE ... ADD COLUMN, with the
  // catalogue's type and default; a NOT NULL text column needs a table
  // without rows).
  std::span<const AddedColumn> columns;
  // Tables whose missing indexes are made; one that cannot be made is left
  // out (the database is only slower without it).
  std::span<const std::string_view> indexed_tables;
};

// This build's additions. A new table, or a new column of an existing
// table, that a site's database of an earlier build lacks is declared in
// schema.txt and named here, in db/schema_upgrade.cpp (and only there).
const SchemaAdditions& BuildAdditions();

struct SchemaUpgrade {
  std::vector<std::string> made;  // "TABLE" or "TABLE.COLUMN", made now
  // What could not be made, named as in `made`.
  std::vector<std::string> missing;
  std::string reason;                       // the database's word on the first
  std::vector<std::string> index_failures;  // "<table>: <reason>"
};

// Makes every table of `additions` that the database lacks, each with its
// indexes, every column missing from a table that is there, and the missing
// indexes of the indexed tables. What the database refuses to make (a role
// that may not create or alter, PostgreSQL 15's default for one that does
// not own the schema) is listed in `missing` with the reason, while the
// database still answers. Throws platform::db::DbError when the database
// stops answering or another writer holds SQLite's lock past its busy time
// (a retry may mend that), or for a name outside the catalogue.
SchemaUpgrade UpgradeSchema(
    platform::db::Connection& connection,
    const SchemaAdditions& additions = BuildAdditions());

// The statements that make `missing` (as SchemaUpgrade names them: whole
// tables with their indexes, or columns) for `backend`, and give `role`
// (when not empty; not on SQLite) the rights the programs use on the tables
// made; for the database's owner to run. One statement a line, each ending
// in ";".
std::string UpgradeSql(const std::vector<std::string>& missing,
                       platform::db::Backend backend, std::string_view role);

}  // namespace db
