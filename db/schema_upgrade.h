// What this build adds to a database an earlier build made: the tables it
// makes when they are missing and the indexes it adds to older tables. The
// one list of them; every program runs UpgradeSchema once when it starts
// (backoffice/common/data/database_start.h), so nothing else makes a table.
// Any thread, one connection each.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/connection.h"

namespace db {

// The catalogue's tables that a database of an earlier build may lack and
// that the programs make when they start, in the order they are made. A new
// table of the catalogue that an existing site's database lacks is added
// here (and only here).
std::span<const std::string_view> AddedTables();

// The catalogue's tables whose indexes the programs add when they start (a
// database made by an earlier build lacks them). An index that cannot be
// made is left out: the database is only slower without it.
std::span<const std::string_view> IndexedTables();

struct SchemaUpgrade {
  std::vector<std::string> made;            // the tables made now
  std::vector<std::string> missing;         // the tables that could not be made
  std::string reason;                       // the database's word on the first
  std::vector<std::string> index_failures;  // "<table>: <reason>"
};

// Makes every table of AddedTables that the database lacks, each with its
// indexes, and the missing indexes of IndexedTables. A table the database
// refuses to make (a role that may not create, PostgreSQL 15's default for
// one that does not own the schema) is listed in `missing` with the reason,
// while the database still answers. Throws platform::db::DbError when the
// database stops answering (a retry may mend that).
SchemaUpgrade UpgradeSchema(platform::db::Connection& connection);

// The statements that make `tables` of the catalogue for `backend`, each
// with its indexes, and give `role` (when not empty; not on SQLite) the
// rights the programs use on them; for the database's owner to run. One
// statement a line, each ending in ";".
std::string UpgradeSql(const std::vector<std::string>& tables,
                       platform::db::Backend backend, std::string_view role);

}  // namespace db
