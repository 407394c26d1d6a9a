#include "db/schema_upgrade.h"

#include <array>

#include "db/schema_catalogue.h"
#include "platform/db/transaction.h"
#include "platform/text/ascii_case.h"

namespace db {

namespace {

// The tables this build adds.
constexpr std::array<std::string_view, 6> kAddedTables = {
    "H_C_HandSetRequest",    // the handheld requests booked
    "H_C_CodePayUse",        // the code payments settlements used
    "H_C_KitchenTicketJob",  // the kitchen tickets' outbox
    "H_C_ScanTrade",         // the checkout's scan charges
    "H_C_ScanRelease",       // scan charges released by hand
    "H_S_FirstStart",        // when the records of the requests began
};

// The columns this build adds to tables an earlier build made.
constexpr std::array<AddedColumn, 8> kAddedColumns = {{
    {"H_C_ScanTrade", "PaidWord"},       // a late "paid" to book
    {"H_C_ScanRelease", "LateEnded"},    // a late "ended unpaid"
    {"H_C_ScanRelease", "BillSettled"},  // its bill settled another way
    {"H_C_ScanRelease", "MarkedAs"},     // what a person did of it
    {"H_C_ScanRelease", "MarkedBy"},
    {"H_C_ScanRelease", "MarkTime"},
    {"H_C_ScanRelease", "MarkReason"},
    {"H_C_HandSetRequest", "Settling"},  // a settlement being made
}};

constexpr std::array<std::string_view, 4> kIndexedTables = {
    "H_C_BillPayment",       // a settlement sent again is found by its mark
    "H_C_HandSetRequest",    // the records past their window, by BookTime
    "H_C_BillDetail",        // the earlier builds' keys of orders
    "H_C_CancelDishDetail",  // ... and of cancels
};

const Table& CatalogueTable(std::string_view name) {
  const Table* table = FindTable(name);
  if (table == nullptr) {
    throw platform::db::DbError("no table " + std::string(name) +
                                " in the catalogue");
  }
  return *table;
}

bool HasColumn(platform::db::Connection& connection, std::string_view table,
               std::string_view column) {
  for (const std::string& name : connection.TableColumns(table)) {
    if (platform::text::EqualsIgnoringAsciiCase(name, column)) return true;
  }
  return false;
}

std::string Quoted(std::string_view role, platform::db::Backend backend) {
  if (backend == platform::db::Backend::kPostgresql) {
    // A role name as written (it may hold capitals or a dash).
    std::string quoted = "\"";
    for (const char c : role) {
      quoted += c;
      if (c == '"') quoted += '"';
    }
    return quoted + "\"";
  }
  std::string quoted = "[";
  for (const char c : role) {
    quoted += c;
    if (c == ']') quoted += ']';
  }
  return quoted + "]";
}

}  // namespace

const SchemaAdditions& BuildAdditions() {
  static const SchemaAdditions additions{kAddedTables, kAddedColumns,
                                         kIndexedTables};
  return additions;
}

SchemaUpgrade UpgradeSchema(platform::db::Connection& connection,
                            const SchemaAdditions& additions) {
  SchemaUpgrade upgrade;
  // `make` makes `name`, or lists it missing while the database answers.
  const auto attempt = [&](const std::string& name, const auto& make,
                           const auto& there) {
    if (!upgrade.missing.empty()) {
      // The role that could not make the first cannot make this one.
      upgrade.missing.push_back(name);
      return;
    }
    try {
      // Whole or nothing (SQLite and PostgreSQL take DDL in a transaction).
      platform::db::Transaction tx(connection);
      make();
      tx.Commit();
      upgrade.made.push_back(name);
    } catch (const platform::db::DbError& error) {
      // Another program of the folder made it meanwhile; else the database
      // still answers (there() threw otherwise) and will not make it. A
      // writer that held SQLite's lock past the busy time is no refusal.
      if (there()) return;
      if (std::string_view(error.what()).find("database is locked") !=
          std::string_view::npos) {
        throw;
      }
      upgrade.missing.push_back(name);
      upgrade.reason = error.what();
    }
  };
  for (const std::string_view name : additions.tables) {
    (void)CatalogueTable(name);
    if (connection.TableExists(name)) continue;
    attempt(
        std::string(name), [&] { CreateTable(connection, name); },
        [&] { return connection.TableExists(name); });
  }
  for (const AddedColumn& added : additions.columns) {
    const Table& table = CatalogueTable(added.table);
    if (!connection.TableExists(added.table)) continue;  // said elsewhere
    if (HasColumn(connection, added.table, added.column)) continue;
    attempt(
        table.name + "." + std::string(added.column),
        [&] {
          connection.Execute(
              AddColumnSql(table, added.column, connection.backend()));
        },
        [&] { return HasColumn(connection, added.table, added.column); });
  }
  for (const std::string_view name : additions.indexed_tables) {
    if (!connection.TableExists(name)) continue;  // the start check says so
    try {
      CreateMissingIndexes(connection, name);
    } catch (const platform::db::DbError& error) {
      (void)connection.TableExists(name);  // throws when it stopped answering
      upgrade.index_failures.push_back(std::string(name) + ": " + error.what());
    }
  }
  return upgrade;
}

std::string UpgradeSql(const std::vector<std::string>& missing,
                       platform::db::Backend backend, std::string_view role) {
  std::string sql;
  for (const std::string& name : missing) {
    if (const std::size_t dot = name.find('.'); dot != std::string::npos) {
      sql += AddColumnSql(CatalogueTable(name.substr(0, dot)),
                          name.substr(dot + 1), backend) +
             ";\n";
      continue;
    }
    const Table& table = CatalogueTable(name);
    sql += CreateTableSql(table, backend) + ";\n";
    for (const std::string& index : CreateIndexSql(table, backend)) {
      sql += index + ";\n";
    }
    // SQLite has no roles: whoever may write the file may use its tables.
    if (!role.empty() && backend != platform::db::Backend::kSqlite) {
      sql += "GRANT SELECT, INSERT, UPDATE, DELETE ON " + table.name + " TO " +
             Quoted(role, backend) + ";\n";
    }
  }
  return sql;
}

}  // namespace db
