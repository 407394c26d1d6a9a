// The database a companion works on: the one its caller names with the four
// connection arguments of CallDllOperate (user, password, catalog, server).
// Any thread; a connection is used by one thread at a time.
#pragma once

#include <string>

#include "platform/core/result.h"
#include "platform/db/connection.h"
#include "platform/db/connection_string.h"

namespace backoffice::companions {

// The connection arguments as the caller passed them (arguments 3 to 6).
struct CallerDatabase {
  std::string user;
  std::string password;  // never logged or put into a reply
  std::string name;      // the catalog
  std::string server;
};

// The catalog when the caller names none, as the back-office libraries
// default it.
inline constexpr char kDefaultCatalog[] = "PXCY";

// How the four arguments lead to a database:
// - `server` beginning with "Provider=" (any case, after blanks) is a
//   complete ADO connection string and is taken as it stands; the other three
//   arguments are then not used. This is how a caller on the embedded
//   database ("Provider=SQLite;Data Source=FILE") or on PostgreSQL
//   ("Provider=PostgreSQL;...") passes its database.
// - Otherwise the arguments are the parts of the SQL Server connection that
//   the libraries build ("Provider=SQLOLEDB.1;...;User ID=user;password=...;
//   Initial Catalog=name;Data Source=server"), put into the connection spec as values,
//   never spliced into a string; an empty catalog is "PXCY".
// Failure (without the password) for a connection string that does not
// parse or an empty server.
[[nodiscard]] platform::core::Result<platform::db::ConnectionSpec>
CallerConnectionSpec(const CallerDatabase& database);

// Opens the database of CallerConnectionSpec. Throws platform::db::DbError
// (without the password) when it cannot.
platform::db::Connection OpenCallerDatabase(const CallerDatabase& database);

}  // namespace backoffice::companions
