// ConnectionPool: keeps connections that their users closed cleanly, so that
// a service running one short transaction per request does not pay for a new
// connection (and, on SQLite, a new schema parse and WAL checkpoint) each
// time. A connection goes back to the pool when it is destroyed with no
// statement of it having failed; an open transaction is rolled back first.
// A taken connection behaves like one from Connection::Open. Thread-safe; the
// pool may be destroyed before the connections it handed out.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "platform/db/connection.h"

namespace platform::db {

class ConnectionPool {
 public:
  // At most `max_idle` idle connections are kept; when one more comes back,
  // the one idle longest is closed.
  explicit ConnectionPool(std::size_t max_idle = 4);
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // An idle connection to `spec` when there is a sound one, else a new one
  // (throws what Connection::Open throws). A PostgreSQL or SQL Server
  // connection is checked with a trivial query before it is handed out,
  // unless it is PostgreSQL's, was given back less than 2 s ago and nothing
  // arrived on it since; one the server dropped meanwhile is closed and
  // replaced. A SQLite connection whose file was removed or replaced
  // meanwhile is closed and replaced. `before_open`, when given, runs just
  // before a new connection is opened (not when an idle one is handed out)
  // and may throw to refuse it.
  Connection Take(const ConnectionSpec& spec,
                  const std::function<void()>& before_open = {});

  std::size_t idle_count() const;
  // Closes every idle connection.
  void Clear();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace platform::db
