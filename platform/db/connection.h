// Connection: one open connection to the back-office database (SQLite,
// PostgreSQL or SQL Server through ODBC/FreeTDS), with parameterised
// statements, transactions and the dialect hooks. One thread at a time may
// use a connection; open one per thread (or per gate command / library call).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/connection_string.h"
#include "platform/db/date_time.h"
#include "platform/db/db_error.h"
#include "platform/db/dialect.h"
#include "platform/db/row.h"
#include "platform/db/sql_value.h"

namespace platform::db {

// A statement of Connection::RunTogether, and what it gave.
struct BatchStatement {
  std::string sql;
  Params params;
};
struct BatchResult {
  Rows rows;                 // a query's rows
  std::int64_t changed = 0;  // the rows it changed, as Execute counts them
};

class Connection {
 public:
  // Opens the database of `spec`. SQLite: the file is created when missing
  // and runs in WAL mode with synchronous=FULL and the busy time-out of its
  // ConnectionSpec. Throws DbUnusableError when the database cannot be used
  // as it is named, else DbUnreachableError (both without the password) when
  // it cannot be opened.
  static Connection Open(const ConnectionSpec& spec);
  // Parses an ADO connection string, then opens it; throws DbError for a
  // string that does not parse.
  static Connection Open(std::string_view ado_connection_string);

  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  ~Connection();  // rolls back an open transaction, closes

  Backend backend() const;
  const Dialect& dialect() const;

  // Runs a statement that returns no rows (INSERT, UPDATE, DELETE, DDL) and
  // returns the number of rows it changed (0 for DDL), the count that a
  // conditional UPDATE checks. Placeholders: "?" (positional params) or
  // ":name" (named params), not both; a ':' or '?' inside quotes or a "::"
  // cast is no placeholder. Throws DbError with the backend's message and
  // the statement on failure, or when the params do not match the
  // placeholders.
  std::int64_t Execute(std::string_view sql, const Params& params = {});

  // Runs a statement whose result the caller does not need (an INSERT, an
  // UPDATE whose count is not checked, a LOCK TABLE) as part of the open
  // transaction, without waiting for it where that saves a round trip: a
  // server's connection (PostgreSQL) sends it together with the next
  // statement that is waited for, or with the commit, and a failure of it is
  // thrown there (the transaction then fails whole, as it would have).
  // Statements run in the order they are given. Outside a transaction, and
  // on SQLite and SQL Server, it runs at once, as Execute. Placeholders and
  // errors as Execute.
  void ExecuteLater(std::string_view sql, const Params& params = {});

  // Runs `statements` (queries, or statements whose count is checked) in
  // their order as part of the open transaction and returns what each gave,
  // in their order. A server's connection (PostgreSQL) sends them, with what
  // ExecuteLater kept, in one round trip. The first failure is thrown, and
  // the statements after it do not run. Outside a transaction, and on SQLite
  // and SQL Server, they run one after the other. Placeholders and errors as
  // Execute.
  std::vector<BatchResult> RunTogether(
      const std::vector<BatchStatement>& statements);

  // Runs a query and returns all its rows (placeholders as Execute).
  Rows Query(std::string_view sql, const Params& params = {});
  // The first row of the query, or nullopt when it has none.
  std::optional<Row> QueryFirst(std::string_view sql,
                                const Params& params = {});

  // Transactions (see also Transaction in transaction.h). Begin throws
  // DbError when one is already open; Commit and Rollback when none is. On
  // SQLite a transaction takes the database's write lock at once (BEGIN
  // IMMEDIATE), waiting up to the busy time-out for another writer. On
  // PostgreSQL the BEGIN travels with the transaction's first statement (a
  // server that cannot be reached then fails that statement).
  void Begin();
  void Commit();
  void Rollback();
  bool InTransaction() const;

  // Takes an exclusive lock on `table` (a plain identifier) held until the
  // transaction ends: other writers and lockers wait. Throws DbError outside
  // a transaction or for a name that is no identifier. PostgreSQL: LOCK TABLE
  // ... IN EXCLUSIVE MODE, sent with the next statement (ExecuteLater), which
  // the server runs once it holds the lock; SQL Server: a TABLOCKX, HOLDLOCK
  // read; SQLite: the transaction already holds the database's write lock.
  void LockTableExclusive(std::string_view table);

  // The column names of `table` (a plain identifier) as the database holds
  // them (PostgreSQL: lower case), in table order; the destination's fields
  // when rows are copied by column name. Throws DbError for a missing table.
  std::vector<std::string> TableColumns(std::string_view table);

  // Whether a table of that name (any case) exists.
  bool TableExists(std::string_view table);

  // Whether an index of that name (any case) exists.
  bool IndexExists(std::string_view index);

  // The server's local clock now.
  DateTime ServerClock();
  // The server's clock as the rows of dialect().ServerClockQuery() give it,
  // for a caller that reads it together with others. Throws DbError without
  // a row.
  static DateTime ServerClockIn(const Rows& rows);

 private:
  friend class ConnectionPool;
  class Impl;
  explicit Connection(std::unique_ptr<Impl> impl);
  // Hands the session back to its pool, or closes it.
  void Release() noexcept;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::db
