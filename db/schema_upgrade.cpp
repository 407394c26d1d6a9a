#include "db/schema_upgrade.h"

#include <array>

#include "db/schema_catalogue.h"
#include "platform/db/transaction.h"

namespace db {

namespace {

constexpr std::array<std::string_view, 4> kAddedTables = {
    "H_C_HandSetRequest",    // the handheld requests booked
    "H_C_CodePayUse",        // the code payments settlements used
    "H_C_KitchenTicketJob",  // the kitchen tickets' outbox
    "H_C_ScanTrade",         // the checkout's scan charges
};

constexpr std::array<std::string_view, 1> kIndexedTables = {
    "H_C_BillPayment",  // a settlement sent again is found by its mark
};

const Table& CatalogueTable(std::string_view name) {
  const Table* table = FindTable(name);
  if (table == nullptr) {
    throw platform::db::DbError("no table " + std::string(name) +
                                " in the catalogue");
  }
  return *table;
}

}  // namespace

std::span<const std::string_view> AddedTables() { return kAddedTables; }

std::span<const std::string_view> IndexedTables() { return kIndexedTables; }

SchemaUpgrade UpgradeSchema(platform::db::Connection& connection) {
  SchemaUpgrade upgrade;
  for (const std::string_view name : kAddedTables) {
    if (connection.TableExists(name)) continue;
    if (!upgrade.missing.empty()) {
      // The role that could not make the first cannot make this one.
      upgrade.missing.emplace_back(name);
      continue;
    }
    try {
      // A table and its indexes whole, or nothing (SQLite and PostgreSQL
      // take DDL in a transaction).
      platform::db::Transaction tx(connection);
      CreateTable(connection, name);
      tx.Commit();
      upgrade.made.emplace_back(name);
    } catch (const platform::db::DbError& error) {
      // Another program of the folder made it meanwhile.
      if (connection.TableExists(name)) continue;
      // Still answering (else TableExists threw): it will not make it.
      upgrade.missing.emplace_back(name);
      upgrade.reason = error.what();
    }
  }
  for (const std::string_view name : kIndexedTables) {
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

std::string UpgradeSql(const std::vector<std::string>& tables,
                       platform::db::Backend backend, std::string_view role) {
  std::string sql;
  for (const std::string& name : tables) {
    const Table& table = CatalogueTable(name);
    sql += CreateTableSql(table, backend) + ";\n";
    for (const std::string& index : CreateIndexSql(table, backend)) {
      sql += index + ";\n";
    }
    // SQLite has no roles: whoever may write the file may use its tables.
    if (!role.empty() && backend != platform::db::Backend::kSqlite) {
      std::string grantee(role);
      if (backend == platform::db::Backend::kPostgresql) {
        // A role name as written (it may hold capitals or a dash).
        std::string quoted = "\"";
        for (const char c : role) {
          quoted += c;
          if (c == '"') quoted += '"';
        }
        grantee = quoted + "\"";
      } else if (backend == platform::db::Backend::kSqlServer) {
        std::string quoted = "[";
        for (const char c : role) {
          quoted += c;
          if (c == ']') quoted += ']';
        }
        grantee = quoted + "]";
      }
      sql += "GRANT SELECT, INSERT, UPDATE, DELETE ON " + table.name + " TO " +
             grantee + ";\n";
    }
  }
  return sql;
}

}  // namespace db
