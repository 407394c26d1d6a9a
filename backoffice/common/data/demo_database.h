// DemoDatabase: a fresh back-office database with the demo restaurant for
// one test, as a SQLite file in a scratch folder (which also serves as the
// test's program folder) or a new database on the PostgreSQL server of
// QV_TEST_PG. Tests only; one thread (connections opened from it may go to
// other threads).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/db/connection.h"
#include "platform/db/pg_test_database.h"

namespace backoffice::common::testing {

class DemoDatabase {
 public:
  // A database on `backend` (kSqlite or kPostgresql) with the schema and,
  // when `seed`, the demo rows (counter 1 named "POS1"). nullptr for
  // PostgreSQL when QV_TEST_PG is unset (the test then skips). Throws
  // platform::db::DbError.
  static std::unique_ptr<DemoDatabase> Make(platform::db::Backend backend,
                                            bool seed = true);
  // The demo restaurant in a new database on the PostgreSQL server
  // `server` (a test's own TestPgServer). Throws platform::db::DbError.
  static std::unique_ptr<DemoDatabase> MakeOn(
      const platform::db::ConnectionSpec& server);
  ~DemoDatabase();
  DemoDatabase(const DemoDatabase&) = delete;
  DemoDatabase& operator=(const DemoDatabase&) = delete;

  const platform::db::ConnectionSpec& spec() const { return spec_; }
  // An ADO connection string of the database.
  std::string connection_string() const;
  // A new connection to it.
  platform::db::Connection Open() const;
  // The scratch folder of the test (the program folder for its files).
  const std::filesystem::path& dir() const { return dir_; }

 private:
  DemoDatabase() = default;
  static std::filesystem::path ScratchFolder();
  void NewOn(const platform::db::ConnectionSpec& server);  // a new database
  void Fill(bool seed);  // the schema, and the demo rows when `seed`
  platform::db::ConnectionSpec spec_;
  std::unique_ptr<platform::db::TestPgDatabase> pg_;
  std::filesystem::path dir_;
};

// Makes every insert into `table` fail with `server_text` as the database
// server's own message (a trigger named qv_fail_inserts), as a database
// that refuses a write does. SQLite and PostgreSQL. Throws DbError.
void FailInserts(platform::db::Connection& conn, std::string_view table,
                 std::string_view server_text);

// The backends the database tests run on, and their names for test names.
const char* BackendName(platform::db::Backend backend);

}  // namespace backoffice::common::testing
