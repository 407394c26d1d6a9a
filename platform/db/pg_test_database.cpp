/*
 * Reads the test server from QV_TEST_PG and creates a database with a random name over an admin
 * connection to that server. It hands out a spec that points at the new database. On destruction
 * it ends the database's sessions and drops it, swallowing any error.
 */
#include "platform/db/pg_test_database.h"

#include <cstdlib>
#include <random>

#include "platform/db/connection.h"

namespace platform::db {

std::optional<ConnectionSpec> TestPgDatabase::ServerFromEnvironment() {
  const char* value = std::getenv("QV_TEST_PG");
  if (value == nullptr || *value == '\0') return std::nullopt;
  auto spec = ParseLibpqConnectionString(value);
  if (!spec) throw DbError("QV_TEST_PG: " + spec.reason());
  return spec.value();
}

// server_ is kept so that the destructor can reconnect to the server's own database rather than to
// the one it drops.
TestPgDatabase::TestPgDatabase(const ConnectionSpec& server) : server_(server) {
  std::random_device device;
  std::mt19937_64 random(device());
  const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";
  name_ = "qv_test_";
  // Twelve random characters make a clash between concurrent or repeated runs unlikely.
  for (int i = 0; i < 12; ++i) name_ += digits[random() % 36];
  Connection admin = Connection::Open(server_);
  // The name is ours (letters and digits), so it may stand in the statement.
  admin.Execute("CREATE DATABASE " + name_);
  spec_ = server_;
  spec_.initial_catalog = name_;
}

TestPgDatabase::~TestPgDatabase() {
  try {
    Connection admin = Connection::Open(server_);
    // DROP DATABASE fails while other sessions use the database, so they are ended first; here the
    // name goes in as a parameter.
    admin.Execute(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname "
        "= ?",
        {name_});
    admin.Execute("DROP DATABASE IF EXISTS " + name_);
  } catch (...) {
    // A database left behind goes with the throw-away server.
  }
}

std::string TestPgDatabase::ado_connection_string() const {
  // The text is built from spec_, so it names the new database and not the server's.
  return FormatConnectionString(spec_);
}

}  // namespace platform::db
