// The per-backend side of a Connection: statements on the native handle of
// a SOCI session, and its transactions. Internal to platform/db. One thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/connection_string.h"
#include "platform/db/row.h"
#include "platform/db/sql_placeholders.h"
#include "platform/db/sql_value.h"

namespace platform::db::internal {

// The result set of a statement: its columns (also when it has no rows).
struct QueryResult {
  std::shared_ptr<const Columns> columns;
  Rows rows;
};

// One statement of a batch: its text, a value per placeholder, where its
// rows go (may be null) and, once run, the rows it changed.
struct BatchItem {
  const ParsedSql* sql = nullptr;
  std::vector<const Value*> args;
  QueryResult* result = nullptr;
  std::int64_t changed = 0;
};

class BackendSession {
 public:
  virtual ~BackendSession() = default;
  // Runs one statement with one value per placeholder. When `result` is
  // given, it receives the columns and rows of the statement's result set.
  // Returns the number of rows the statement changed (0 when it changes
  // none). Throws DbError.
  virtual std::int64_t Run(const ParsedSql& sql,
                           const std::vector<const Value*>& args,
                           QueryResult* result) = 0;
  // Runs one statement whose result is not needed, inside the open
  // transaction; a session may keep it to send with the next statement or
  // the commit, and throw its failure there. The default runs it at once.
  virtual void RunLater(const ParsedSql& sql,
                        const std::vector<const Value*>& args) {
    Run(sql, args, nullptr);
  }
  // Runs `items` in their order inside the open transaction; a session may
  // send them in one round trip (with what RunLater kept). Throws the first
  // failure. The default runs each as Run.
  virtual void RunTogether(std::vector<BatchItem>& items) {
    for (BatchItem& item : items) {
      item.changed = Run(*item.sql, item.args, item.result);
    }
  }
  virtual void Begin() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  // Whether a session kept idle may serve again without asking the server:
  // false when what it opened is no longer there (a database file removed or
  // replaced meanwhile). A server's session is asked by its pool instead.
  virtual bool StillLocallyValid() const { return true; }
  // Whether a server's session has received nothing since its last
  // statement: a server that ended the session, or went away, leaves its last
  // message or the end of the stream to read. False when it cannot tell.
  virtual bool NothingArrived() const { return false; }
};

// Each throws DbError (the caller removes the password from its text).
std::unique_ptr<BackendSession> OpenSqliteSession(const ConnectionSpec& spec);
std::unique_ptr<BackendSession> OpenPostgresqlSession(
    const ConnectionSpec& spec);
std::unique_ptr<BackendSession> OpenSqlServerSession(
    const ConnectionSpec& spec);
// The SQL Server session's ODBC code on any ODBC data source (tests run it
// against PostgreSQL's ODBC driver, since SQL Server cannot run here).
std::unique_ptr<BackendSession> OpenOdbcSession(
    const std::string& odbc_connection_string);

}  // namespace platform::db::internal
