/*
 * Turns the caller's four connection arguments into a ConnectionSpec, either by parsing a full
 * connection string given in the server argument or by filling SQL Server fields as values.
 * OpenCallerDatabase opens that spec and turns a failure into DbError.
 */
#include "backoffice/companions/caller_database.h"

#include <cctype>
#include <string_view>

#include "backoffice/companions/companion_fields.h"
#include "platform/db/db_error.h"
#include "platform/text/ascii_case.h"
#include "platform/text/trim.h"

namespace backoffice::companions {
namespace {

using platform::text::TrimBlanks;

namespace db = platform::db;

bool StartsWithProvider(std::string_view text) {
  // Only spaces and tabs are skipped before the case-insensitive prefix test.
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  return platform::text::StartsWithIgnoringAsciiCase(text, "provider=");
}

}  // namespace

platform::core::Result<db::ConnectionSpec> CallerConnectionSpec(
    const CallerDatabase& database) {
  if (StartsWithProvider(database.server)) {
    // Any parse failure comes from ParseConnectionString; user, password and name are never read
    // on this path.
    return db::ParseConnectionString(database.server);
  }
  db::ConnectionSpec spec;
  spec.backend = db::Backend::kSqlServer;
  spec.provider = "SQLOLEDB.1";
  spec.data_source = TrimBlanks(database.server);
  if (spec.data_source.empty()) {
    // The failure text contains no argument value, so the password cannot appear in it.
    return platform::core::Failure{"no database server given"};
  }
  spec.initial_catalog = TrimBlanks(database.name);
  if (spec.initial_catalog.empty()) spec.initial_catalog = kDefaultCatalog;
  spec.user_id = database.user;
  spec.password = database.password;
  return spec;
}

db::Connection OpenCallerDatabase(const CallerDatabase& database) {
  platform::core::Result<db::ConnectionSpec> spec =
      CallerConnectionSpec(database);
  // Carries the reason from CallerConnectionSpec into the exception, which therefore holds no
  // password either.
  if (!spec) throw db::DbError("cannot open the database: " + spec.reason());
  return db::Connection::Open(*spec);
}

}  // namespace backoffice::companions
