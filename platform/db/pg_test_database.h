// TestPgDatabase: a fresh, uniquely named database on the PostgreSQL server
// named by the environment variable QV_TEST_PG (a libpq keyword string), for
// tests; dropped again when the object goes. Links into tests only. One
// thread.
#pragma once

#include <optional>
#include <string>

#include "platform/db/connection_string.h"

namespace platform::db {

class TestPgDatabase {
 public:
  // The server's spec from QV_TEST_PG, or nullopt when it is unset or empty
  // (tests then GTEST_SKIP). Throws DbError for a malformed value.
  static std::optional<ConnectionSpec> ServerFromEnvironment();

  // Creates a new database on `server` (CREATE DATABASE with a random name).
  // Throws DbError when it cannot.
  explicit TestPgDatabase(const ConnectionSpec& server);
  ~TestPgDatabase();  // drops the database (closing its connections)
  TestPgDatabase(const TestPgDatabase&) = delete;
  TestPgDatabase& operator=(const TestPgDatabase&) = delete;

  const std::string& name() const { return name_; }
  // The ConnectionSpec of the new database, and its ADO string.
  const ConnectionSpec& spec() const { return spec_; }
  std::string ado_connection_string() const;

 private:
  ConnectionSpec server_;
  ConnectionSpec spec_;
  std::string name_;
};

}  // namespace platform::db
