// Dialect: the statement forms that differ between SQL Server, PostgreSQL
// and SQLite (server clock, "first n rows", table-lock hint). Callers write
// portable SQL (COALESCE, WHERE 1=0) and take only these pieces from here.
// Value type; any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/db/connection_string.h"

namespace platform::db {

class Dialect {
 public:
  explicit Dialect(Backend backend) : backend_(backend) {}
  Backend backend() const { return backend_; }

  // The expression of the server's local clock: "getdate()" (SQL Server),
  // "localtimestamp" (PostgreSQL), "datetime('now','localtime')" (SQLite).
  std::string NowExpression() const;

  // A statement whose one row has the server clock in column
  // "CurrentDateTime".
  std::string ServerClockQuery() const;

  // `select` (a statement beginning with SELECT or SELECT DISTINCT) limited to
  // its first `count` rows: "SELECT TOP n ..." on SQL Server, "... LIMIT n"
  // elsewhere. Throws DbError when `select` does not begin with SELECT or
  // `count` is negative.
  std::string FirstRows(std::string_view select, int count) const;

  // The table hint that takes an exclusive table lock held to the end of the
  // transaction when written after the table name of a SELECT: " WITH
  // (TABLOCKX, HOLDLOCK)" on SQL Server, "" elsewhere (there
  // Connection::LockTableExclusive does the locking).
  std::string ExclusiveLockHint() const;

 private:
  Backend backend_;
};

}  // namespace platform::db
