/*
 * Builds a throwaway back-office database for one test. Make picks a SQLite file in a new scratch
 * folder, or, when the environment names a PostgreSQL server, a new database there through NewOn;
 * MakeOn always goes to the given server. Both paths end in Fill, which opens a connection from
 * spec_ and writes the schema and, when asked, the demo rows. The destructor removes the scratch
 * folder, and pg_ holds the TestPgDatabase that spec_ was taken from.
 */
#include "backoffice/common/data/demo_database.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "db/demo_data.h"
#include "db/schema_catalogue.h"

namespace backoffice::common::testing {

using platform::db::Backend;

std::unique_ptr<DemoDatabase> DemoDatabase::Make(Backend backend, bool seed) {
  std::unique_ptr<DemoDatabase> db(new DemoDatabase());
  if (backend == Backend::kPostgresql) {
    const auto server = platform::db::TestPgDatabase::ServerFromEnvironment();
    // Returns before anything is made, so the discarded object has an empty dir_ and its
    // destructor removes nothing.
    if (!server) return nullptr;
    db->NewOn(*server);
  } else {
    // Both backends get a scratch folder (NewOn makes one too), so dir() is a program folder for
    // the test either way.
    db->dir_ = ScratchFolder();
    db->spec_.backend = Backend::kSqlite;
    db->spec_.provider = "SQLite";
    db->spec_.data_source = (db->dir_ / "demo.db").string();
  }
  db->Fill(seed);
  return db;
}

std::unique_ptr<DemoDatabase> DemoDatabase::MakeOn(
    const platform::db::ConnectionSpec& server) {
  std::unique_ptr<DemoDatabase> db(new DemoDatabase());
  db->NewOn(server);
  db->Fill(/*seed=*/true);
  return db;
}

std::filesystem::path DemoDatabase::ScratchFolder() {
  // mkdtemp replaces the six X's in place, so the buffer must be writable, and afterwards it holds
  // the path of the folder it made.
  char pattern[] = "/tmp/qv-common-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    throw std::runtime_error("cannot make a scratch folder");
  }
  return pattern;
}

void DemoDatabase::NewOn(const platform::db::ConnectionSpec& server) {
  dir_ = ScratchFolder();
  pg_ = std::make_unique<platform::db::TestPgDatabase>(server);
  spec_ = pg_->spec();
}

void DemoDatabase::Fill(bool seed) {
  platform::db::Connection conn = Open();
  if (seed) {
    ::db::MakeDemoDatabase(conn);
  } else {
    ::db::CreateSchema(conn);
  }
}

DemoDatabase::~DemoDatabase() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing when removal fails.
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

std::string DemoDatabase::connection_string() const {
  return platform::db::FormatConnectionString(spec_);
}

platform::db::Connection DemoDatabase::Open() const {
  return platform::db::Connection::Open(spec_);
}

void FailInserts(platform::db::Connection& conn, std::string_view table,
                 std::string_view server_text) {
  const std::string text(server_text);
  // PostgreSQL needs a trigger function before a trigger can call it; SQLite raises straight from
  // the trigger body with RAISE(ABORT).
  if (conn.backend() == Backend::kPostgresql) {
    conn.Execute(
        "CREATE FUNCTION qv_fail_inserts() RETURNS trigger LANGUAGE plpgsql "
        "AS $$ BEGIN RAISE EXCEPTION '" +
        text + "'; END $$");
    conn.Execute("CREATE TRIGGER qv_fail_inserts BEFORE INSERT ON " +
                 std::string(table) +
                 " FOR EACH ROW EXECUTE FUNCTION qv_fail_inserts()");
  } else {
    conn.Execute("CREATE TRIGGER qv_fail_inserts BEFORE INSERT ON " +
                 std::string(table) + " BEGIN SELECT RAISE(ABORT, '" + text +
                 "'); END");
  }
}

const char* BackendName(Backend backend) {
  switch (backend) {
    case Backend::kSqlite:
      return "Sqlite";
    case Backend::kPostgresql:
      return "Postgresql";
    case Backend::kSqlServer:
      return "SqlServer";
  }
  // Reached only for a value outside the three named enumerators, since the switch has no default.
  return "Unknown";
}

}  // namespace backoffice::common::testing
