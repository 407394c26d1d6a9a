// TestSite: a scratch program folder for the companions' tests, with the demo
// restaurant's database (an SQLite file in the folder, or a new database on
// the PostgreSQL server of QV_TEST_PG) and the rows the companions' cases need:
// rights to authorise, open bills, a user without a password. Tests only; one
// thread.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backoffice/companions/companion_script.h"
#include "platform/db/connection.h"
#include "platform/db/pg_test_database.h"

namespace backoffice::companions {

enum class SiteStore { kSqlite, kPostgresql };

// The section a script would give: the inputs as key and value.
inline ScriptSection ScriptAnswers(
    std::vector<std::pair<std::string, std::string>> values) {
  return ScriptSection(std::move(values));
}

class TestSite {
 public:
  // Whether a PostgreSQL site can be made (QV_TEST_PG set).
  static bool PostgresqlAvailable();

  // Makes the folder and the database; throws when it cannot.
  explicit TestSite(SiteStore store = SiteStore::kSqlite);
  ~TestSite();  // removes the folder, drops a PostgreSQL database
  TestSite(const TestSite&) = delete;
  TestSite& operator=(const TestSite&) = delete;

  const std::filesystem::path& app_dir() const { return app_dir_; }
  // The database as a complete ADO connection string, as a caller passes it
  // in the server argument.
  const std::string& connection_string() const { return connection_string_; }
  platform::db::Connection Open() const;

  // Writes `text` (UTF-8, stored as GBK like every settings file) to
  // `relative` ("SystemSet/LocalSysInfo.ini") under the folder, with mode
  // 0600; returns its path.
  std::filesystem::path WriteFile(std::string_view relative,
                                  std::string_view text) const;

 private:
  std::filesystem::path app_dir_;
  std::string connection_string_;
  std::unique_ptr<platform::db::TestPgDatabase> pg_;
};

}  // namespace backoffice::companions
