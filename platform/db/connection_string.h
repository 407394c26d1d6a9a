// ADO connection strings ("Provider=SQLOLEDB.1;User ID=sa; password=...")
// parsed into the parts a connection needs, built back, and redacted for
// logs. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace platform::db {

// The database a connection string leads to.
enum class Backend {
  kSqlite,      // "Provider=SQLite;Data Source=FILE": the embedded database
  kPostgresql,  // "Provider=PostgreSQL;Data Source=HOST;Port=...;..."
  kSqlServer,   // "Provider=SQLOLEDB.1;...": SQL Server over ODBC/FreeTDS
};

// The parts of a connection. `data_source` is the server (SQL Server: "."
// "HOST", "HOST\INSTANCE" or "HOST,PORT"), the host or socket folder
// (PostgreSQL) or the database file (SQLite, as given: relative paths are
// taken from the working folder).
struct ConnectionSpec {
  Backend backend = Backend::kSqlite;
  std::string provider;  // as written in the string, e.g. "SQLOLEDB.1"
  std::string data_source;
  std::string initial_catalog;  // the database name (not used by SQLite)
  std::string user_id;
  std::string password;
  std::optional<int> port;  // PostgreSQL and SQL Server; none = default
  // SQLite only: how long a statement waits for another connection's write
  // lock before it fails.
  int busy_timeout_ms = 60000;

  bool operator==(const ConnectionSpec&) const = default;
};

// Parses an ADO connection string: "key=value" pairs separated by ';',
// blanks around keys and values ignored, keys without regard to case, values
// optionally in "double" or 'single' quotes (a doubled quote inside stands for
// itself, so a quoted value may hold ';'). Keys: Provider, Data Source
// (Server), Initial Catalog (Database), User ID (UID), Password (PWD), Port;
// others (Persist Security Info ...) are ignored. A key given twice takes the
// last value. Fails (reason without the password) for a missing or unknown
// provider, a value with an unclosed quote, a pair without '=', a bad port,
// or a SQLite string without Data Source.
core::Result<ConnectionSpec> ParseConnectionString(std::string_view text);

// The ADO string of `spec`, which ParseConnectionString reads back to the
// same spec. SQL Server uses the back-end's own form
// "Provider=SQLOLEDB.1;Persist Security Info=false; User ID=%s; password=%s;
// Initial Catalog=%s;Data Source=%s"; values that need it are quoted.
std::string FormatConnectionString(const ConnectionSpec& spec);

// FormatConnectionString with the password shown as "****" (empty stays
// empty), for logs and messages.
std::string RedactedConnectionString(const ConnectionSpec& spec);

// The redacted form of an ADO string; a string that does not parse gives
// "(unreadable connection string)", so nothing of it reaches a log.
std::string RedactConnectionString(std::string_view text);

// How long opening a PostgreSQL connection may take, in seconds: a server
// that takes the connection and never answers (a host that drops packets, a
// server that hangs) fails the open instead of holding its caller for the
// system's TCP time-out or for good.
inline constexpr int kConnectTimeoutSeconds = 10;

// The libpq keyword string of a PostgreSQL spec ("host='...' port='5432'
// dbname='...' user='...' password='...' client_encoding='UTF8'
// connect_timeout='10'"), values quoted and escaped; "." or an empty Data
// Source leaves the host out.
std::string LibpqConnectionString(const ConnectionSpec& spec);

// The ODBC string of a SQL Server spec for the FreeTDS driver
// ("DRIVER={FreeTDS};SERVER=...;PORT=...;DATABASE=...;UID=...;PWD={...};
// TDS_Version=7.3;ClientCharset=UTF-8"). Data Source "." or "(local)" is
// localhost; "HOST,PORT" gives PORT; "HOST\INSTANCE" stays as FreeTDS reads it.
std::string OdbcConnectionString(const ConnectionSpec& spec);

// Reads a libpq keyword string ("host=/tmp/x port=5432 user=qv
// dbname=postgres", as tests get it in QV_TEST_PG) into a PostgreSQL spec.
// Fails for a malformed string; unknown keywords are ignored.
core::Result<ConnectionSpec> ParseLibpqConnectionString(std::string_view text);

}  // namespace platform::db
