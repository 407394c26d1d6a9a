#include "platform/db/connection.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/db/backend_session.h"
#include "platform/db/connection_pool.h"
#include "platform/db/sql_placeholders.h"
#include "platform/db/statement_observer.h"

namespace platform::db {
namespace {

// How long after its last use a pooled server session is taken without a
// round trip to the server, when nothing arrived on it meanwhile. A server
// that restarted or dropped the session sooner would have closed its stream;
// one that went away without a word (a host switched off) is only found by
// asking, so a session idle longer is asked.
constexpr std::chrono::seconds kJustUsed{2};

// The observer of SetStatementObserver, or nullptr; read on every statement.
std::atomic<const StatementObserver*> statement_observer{nullptr};

// Removes every occurrence of `secret` from `text`.
std::string WithoutSecret(std::string text, const std::string& secret) {
  if (secret.empty()) return text;
  for (std::size_t at = text.find(secret); at != std::string::npos;
       at = text.find(secret, at + 4)) {
    text.replace(at, secret.size(), "****");
  }
  return text;
}

bool IsIdentifier(std::string_view name) {
  if (name.empty() || name.size() > 128) return false;
  if (!std::isalpha(static_cast<unsigned char>(name[0])) && name[0] != '_')
    return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

}  // namespace

class Connection::Impl {
 public:
  Impl(const ConnectionSpec& spec,
       std::unique_ptr<internal::BackendSession> session)
      : spec_(spec), dialect_(spec.backend), session_(std::move(session)) {}

  // Runs `f`, turning any failure into a DbError without the password. A
  // failed statement keeps the session out of a pool.
  template <typename F>
  auto Guard(F f) -> decltype(f()) {
    try {
      return f();
    } catch (const DbUnusableError& error) {
      failed_ = true;
      throw DbUnusableError(WithoutSecret(error.what(), spec_.password));
    } catch (const DbError& error) {
      failed_ = true;
      throw DbError(WithoutSecret(error.what(), spec_.password));
    } catch (const std::exception& error) {
      failed_ = true;
      throw DbError(WithoutSecret(error.what(), spec_.password));
    }
  }

  std::int64_t Run(std::string_view sql, const Params& params,
                   internal::QueryResult* result) {
    Observe(sql, params);
    return Guard([&] {
      const internal::ParsedSql& parsed = Parsed(sql);
      const auto args = internal::ResolveArgs(parsed, params);
      return session_->Run(parsed, args, result);
    });
  }

  void RunLater(std::string_view sql, const Params& params) {
    Observe(sql, params);
    Guard([&] {
      const internal::ParsedSql& parsed = Parsed(sql);
      const auto args = internal::ResolveArgs(parsed, params);
      session_->RunLater(parsed, args);
    });
  }

  std::vector<BatchResult> RunTogether(
      const std::vector<BatchStatement>& statements) {
    for (const BatchStatement& statement : statements) {
      Observe(statement.sql, statement.params);
    }
    return Guard([&] {
      std::vector<internal::QueryResult> results(statements.size());
      std::vector<internal::BatchItem> items(statements.size());
      // The parse of a later text may not drop an earlier one's (Parsed
      // keeps a bounded number): room is made for all of them first.
      if (parsed_.size() + statements.size() > kParsedTexts) parsed_.clear();
      for (std::size_t i = 0; i < statements.size(); ++i) {
        items[i].sql = &Parsed(statements[i].sql);
      }
      for (std::size_t i = 0; i < statements.size(); ++i) {
        items[i].args =
            internal::ResolveArgs(*items[i].sql, statements[i].params);
        items[i].result = &results[i];
      }
      session_->RunTogether(items);
      std::vector<BatchResult> out(statements.size());
      for (std::size_t i = 0; i < statements.size(); ++i) {
        out[i].rows = std::move(results[i].rows);
        out[i].changed = items[i].changed;
      }
      return out;
    });
  }

  void Observe(std::string_view sql, const Params& params) const {
    if (const StatementObserver* observer =
            statement_observer.load(std::memory_order_acquire)) {
      (*observer)(spec_.backend, sql, params);
    }
  }

  // The placeholders of `sql`, found once per text: a connection runs the
  // same few statements again and again.
  const internal::ParsedSql& Parsed(std::string_view sql) {
    const auto found = parsed_.find(sql);
    if (found != parsed_.end()) return found->second;
    if (parsed_.size() >= kParsedTexts) parsed_.clear();
    return parsed_.emplace(std::string(sql), internal::ParsePlaceholders(sql))
        .first->second;
  }

  // Texts are compared by their bytes, looked up without a copy.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>()(text);
    }
  };
  static constexpr std::size_t kParsedTexts = 512;
  std::unordered_map<std::string, internal::ParsedSql, TextHash,
                     std::equal_to<>>
      parsed_;

  ConnectionSpec spec_;
  Dialect dialect_;
  std::unique_ptr<internal::BackendSession> session_;
  bool in_transaction_ = false;
  bool failed_ = false;
  // The pool the session goes back to when its connection is destroyed.
  std::weak_ptr<ConnectionPool::State> pool_;
  std::chrono::steady_clock::time_point given_back_;
};

struct ConnectionPool::State {
  std::mutex mutex;
  std::size_t max_idle = 0;
  std::vector<std::unique_ptr<Connection::Impl>> idle;

  // Keeps `impl`; when the pool is full, the one idle longest is closed
  // instead (a connection to a database no longer used never keeps the
  // ones in use out).
  void GiveBack(std::unique_ptr<Connection::Impl> impl) {
    std::unique_ptr<Connection::Impl> surplus;
    std::lock_guard<std::mutex> lock(mutex);
    if (max_idle == 0) {
      surplus = std::move(impl);  // closed once the lock is let go
      return;
    }
    if (idle.size() >= max_idle) {
      surplus = std::move(idle.front());
      idle.erase(idle.begin());
    }
    impl->given_back_ = std::chrono::steady_clock::now();
    idle.push_back(std::move(impl));
  }
};

void SetStatementObserver(StatementObserver observer) {
  const StatementObserver* next =
      observer ? new StatementObserver(std::move(observer)) : nullptr;
  delete statement_observer.exchange(next, std::memory_order_acq_rel);
}

Connection Connection::Open(const ConnectionSpec& spec) {
  try {
    std::unique_ptr<internal::BackendSession> session;
    switch (spec.backend) {
      case Backend::kSqlite:
        session = internal::OpenSqliteSession(spec);
        break;
      case Backend::kPostgresql:
        session = internal::OpenPostgresqlSession(spec);
        break;
      case Backend::kSqlServer:
        session = internal::OpenSqlServerSession(spec);
        break;
    }
    return Connection(std::make_unique<Impl>(spec, std::move(session)));
  } catch (const DbUnusableError& error) {
    throw DbUnusableError(WithoutSecret(error.what(), spec.password) + " (" +
                          RedactedConnectionString(spec) + ")");
  } catch (const std::exception& error) {
    throw DbUnreachableError(WithoutSecret(error.what(), spec.password) + " (" +
                             RedactedConnectionString(spec) + ")");
  }
}

Connection Connection::Open(std::string_view ado_connection_string) {
  auto spec = ParseConnectionString(ado_connection_string);
  if (!spec) throw DbError(spec.reason());
  return Open(spec.value());
}

Connection::Connection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    Release();
    impl_ = std::move(other.impl_);
  }
  return *this;
}

Connection::~Connection() { Release(); }

void Connection::Release() noexcept {
  if (!impl_) return;
  if (impl_->in_transaction_) {
    try {
      impl_->session_->Rollback();
      impl_->in_transaction_ = false;
    } catch (...) {
      // Closing the connection ends the transaction anyway.
      impl_->failed_ = true;
    }
  }
  if (!impl_->failed_) {
    if (auto pool = impl_->pool_.lock()) {
      pool->GiveBack(std::move(impl_));
      return;
    }
  }
  impl_.reset();
}

Backend Connection::backend() const { return impl_->spec_.backend; }
const Dialect& Connection::dialect() const { return impl_->dialect_; }

std::int64_t Connection::Execute(std::string_view sql, const Params& params) {
  return impl_->Run(sql, params, nullptr);
}

std::vector<BatchResult> Connection::RunTogether(
    const std::vector<BatchStatement>& statements) {
  if (!impl_->in_transaction_) {
    std::vector<BatchResult> out(statements.size());
    for (std::size_t i = 0; i < statements.size(); ++i) {
      internal::QueryResult result;
      out[i].changed =
          impl_->Run(statements[i].sql, statements[i].params, &result);
      out[i].rows = std::move(result.rows);
    }
    return out;
  }
  return impl_->RunTogether(statements);
}

void Connection::ExecuteLater(std::string_view sql, const Params& params) {
  if (!impl_->in_transaction_) {
    impl_->Run(sql, params, nullptr);
    return;
  }
  impl_->RunLater(sql, params);
}

Rows Connection::Query(std::string_view sql, const Params& params) {
  internal::QueryResult result;
  impl_->Run(sql, params, &result);
  return std::move(result.rows);
}

std::optional<Row> Connection::QueryFirst(std::string_view sql,
                                          const Params& params) {
  Rows rows = Query(sql, params);
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

void Connection::Begin() {
  if (impl_->in_transaction_) throw DbError("a transaction is already open");
  impl_->Guard([this] { impl_->session_->Begin(); });
  impl_->in_transaction_ = true;
}

void Connection::Commit() {
  if (!impl_->in_transaction_) throw DbError("no transaction to commit");
  try {
    impl_->Guard([this] { impl_->session_->Commit(); });
  } catch (...) {
    // A failed commit leaves nothing half done: undo what is left.
    try {
      impl_->session_->Rollback();
    } catch (...) {
    }
    impl_->in_transaction_ = false;
    throw;
  }
  impl_->in_transaction_ = false;
}

void Connection::Rollback() {
  if (!impl_->in_transaction_) throw DbError("no transaction to roll back");
  impl_->in_transaction_ = false;
  impl_->Guard([this] { impl_->session_->Rollback(); });
}

bool Connection::InTransaction() const { return impl_->in_transaction_; }

void Connection::LockTableExclusive(std::string_view table) {
  if (!IsIdentifier(table)) {
    throw DbError("not a table name: " + std::string(table));
  }
  if (!impl_->in_transaction_) {
    throw DbError("a table lock needs an open transaction");
  }
  switch (backend()) {
    case Backend::kPostgresql:
      ExecuteLater("LOCK TABLE " + std::string(table) + " IN EXCLUSIVE MODE");
      return;
    case Backend::kSqlServer:
      Query("SELECT TOP 1 1 AS Locked FROM " + std::string(table) +
            dialect().ExclusiveLockHint());
      return;
    case Backend::kSqlite:
      // BEGIN IMMEDIATE already holds the database's write lock.
      return;
  }
}

std::vector<std::string> Connection::TableColumns(std::string_view table) {
  if (!IsIdentifier(table)) {
    throw DbError("not a table name: " + std::string(table));
  }
  internal::QueryResult result;
  impl_->Run("SELECT * FROM " + std::string(table) + " WHERE 1=0", {}, &result);
  std::vector<std::string> names;
  if (result.columns) {
    for (std::size_t i = 0; i < result.columns->size(); ++i) {
      names.push_back(result.columns->name(i));
    }
  }
  return names;
}

bool Connection::TableExists(std::string_view table) {
  switch (backend()) {
    case Backend::kSqlite:
      return QueryFirst(
                 "SELECT 1 AS Found FROM sqlite_master WHERE type='table' AND "
                 "lower(name)=lower(?)",
                 {std::string(table)})
          .has_value();
    case Backend::kPostgresql:
      return QueryFirst(
                 "SELECT 1 AS Found FROM information_schema.tables WHERE "
                 "lower(table_name)=lower(?) AND table_schema=current_schema()",
                 {std::string(table)})
          .has_value();
    case Backend::kSqlServer:
      break;
  }
  return QueryFirst(
             "SELECT 1 AS Found FROM sysobjects WHERE lower(name)=lower(?) AND "
             "xtype='U'",
             {std::string(table)})
      .has_value();
}

bool Connection::IndexExists(std::string_view index) {
  switch (backend()) {
    case Backend::kSqlite:
      return QueryFirst(
                 "SELECT 1 AS Found FROM sqlite_master WHERE type='index' AND "
                 "lower(name)=lower(?)",
                 {std::string(index)})
          .has_value();
    case Backend::kPostgresql:
      return QueryFirst(
                 "SELECT 1 AS Found FROM pg_indexes WHERE "
                 "lower(indexname)=lower(?) AND schemaname=current_schema()",
                 {std::string(index)})
          .has_value();
    case Backend::kSqlServer:
      break;
  }
  return QueryFirst(
             "SELECT 1 AS Found FROM sys.indexes WHERE "
             "lower(name)=lower(?)",
             {std::string(index)})
      .has_value();
}

DateTime Connection::ServerClock() {
  return ServerClockIn(Query(dialect().ServerClockQuery()));
}

DateTime Connection::ServerClockIn(const Rows& rows) {
  if (rows.empty()) throw DbError("the server clock gave no row");
  return rows.front().AsDateTime("CurrentDateTime");
}

}  // namespace platform::db

namespace platform::db {

ConnectionPool::ConnectionPool(std::size_t max_idle)
    : state_(std::make_shared<State>()) {
  state_->max_idle = max_idle;
}

ConnectionPool::~ConnectionPool() = default;

Connection ConnectionPool::Take(const ConnectionSpec& spec,
                                const std::function<void()>& before_open) {
  for (;;) {
    std::unique_ptr<Connection::Impl> impl;
    {
      // The one given back last: a connection used again at once keeps its
      // page cache and prepared statements warm, where taking turns would
      // have each find the others' commits and read its pages again.
      std::lock_guard<std::mutex> lock(state_->mutex);
      for (auto it = state_->idle.rbegin(); it != state_->idle.rend(); ++it) {
        if ((*it)->spec_ == spec) {
          impl = std::move(*it);
          state_->idle.erase(std::next(it).base());
          break;
        }
      }
    }
    if (!impl) break;
    if (!impl->session_->StillLocallyValid()) continue;
    // A server's session given back a moment ago, on which nothing arrived
    // since (a server ending it would have said so, or closed the stream),
    // is used again without a round trip; any other is asked first.
    const bool just_used =
        std::chrono::steady_clock::now() - impl->given_back_ < kJustUsed &&
        impl->session_->NothingArrived();
    Connection conn(std::move(impl));
    if (spec.backend != Backend::kSqlite && !just_used) {
      try {
        conn.QueryFirst("SELECT 1");
      } catch (const DbError&) {
        continue;  // dropped by the server: the failed session is closed
      }
    }
    conn.impl_->pool_ = state_;
    return conn;
  }
  if (before_open) before_open();
  Connection conn = Connection::Open(spec);
  conn.impl_->pool_ = state_;
  return conn;
}

std::size_t ConnectionPool::idle_count() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->idle.size();
}

void ConnectionPool::Clear() {
  std::vector<std::unique_ptr<Connection::Impl>> closing;
  std::lock_guard<std::mutex> lock(state_->mutex);
  closing.swap(state_->idle);
}

}  // namespace platform::db
