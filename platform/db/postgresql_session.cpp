// PostgreSQL: SOCI's postgresql session, statements through libpq on its
// connection (every value and result as text, so numerics stay exact).
#include <libpq-fe.h>
#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/db/backend_session.h"
#include "platform/db/db_error.h"
#include "platform/db/decimal_text.h"
#include "platform/db/soci_headers.h"
#include "platform/db/statement_cache.h"

namespace platform::db::internal {
namespace {

// Type OIDs of the parameters whose type we fix; text stays "unknown" so
// that the server reads it as the column it is compared with or stored in.
constexpr Oid kInt8 = 20;
constexpr Oid kFloat8 = 701;
constexpr Oid kNumeric = 1700;
constexpr Oid kTimestamp = 1114;

class Result {
 public:
  explicit Result(PGresult* result) : result_(result) {}
  ~Result() { PQclear(result_); }
  Result(const Result&) = delete;
  Result& operator=(Result&& other) noexcept {
    std::swap(result_, other.result_);
    return *this;
  }
  PGresult* get() const { return result_; }
  PGresult* release() { return std::exchange(result_, nullptr); }

 private:
  PGresult* result_;
};

std::string Message(PGconn* conn, PGresult* result) {
  const char* text = result != nullptr ? PQresultErrorMessage(result) : nullptr;
  if (text == nullptr || *text == '\0') text = PQerrorMessage(conn);
  std::string message = text != nullptr ? text : "unknown error";
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == ' ')) {
    message.pop_back();
  }
  return message;
}

// Whether the server's refusal at the connect stays so however often it is
// tried: the database or role does not exist, the login is refused. libpq
// gives no code for a failed connect, only the server's message (its English
// texts; a server speaking another language is tried again, as before).
bool RefusedForGood(std::string_view message) {
  for (const std::string_view lasting :
       {"does not exist", "password authentication failed",
        "authentication failed for user", "no pg_hba.conf entry",
        "no password supplied", "is not permitted to log in"}) {
    if (message.find(lasting) != std::string_view::npos) return true;
  }
  return false;
}

// A statement prepared on the server under its own name; deallocated with
// its owner where the connection can still take the command (not inside a
// failed transaction: the name is then left unused until the connection
// closes).
class Prepared {
 public:
  Prepared(PGconn* conn, std::string name)
      : conn_(conn), name_(std::move(name)) {}
  ~Prepared() {
    if (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK ||
        PQtransactionStatus(conn_) == PQTRANS_INERROR) {
      return;
    }
    PQclear(PQexec(conn_, ("DEALLOCATE " + name_).c_str()));
  }
  Prepared(Prepared&& other) noexcept
      : conn_(std::exchange(other.conn_, nullptr)),
        name_(std::move(other.name_)) {}
  Prepared& operator=(Prepared&&) = delete;
  const std::string& name() const { return name_; }
  // Whether a run of it gave rows: its result has columns, which a table
  // changed since it was prepared can change under it.
  bool returns_rows() const { return returns_rows_; }
  void set_returns_rows() { returns_rows_ = true; }

 private:
  PGconn* conn_;
  std::string name_;
  bool returns_rows_ = false;
};

// The errors after which a kept statement is prepared afresh and run once
// more, when it ran alone (outside a transaction, so that nothing else was
// undone): a table's columns changed under a "SELECT *", or the server lost
// the statement.
bool PreparedStatementGone(const PGresult* answer) {
  const char* state = PQresultErrorField(answer, PG_DIAG_SQLSTATE);
  if (state == nullptr) return false;
  return std::strcmp(state, "0A000") == 0 || std::strcmp(state, "26000") == 0;
}

class PostgresqlSession final : public BackendSession {
 public:
  explicit PostgresqlSession(const ConnectionSpec& spec) {
    try {
      session_.open(soci::postgresql, LibpqConnectionString(spec));
    } catch (const soci::soci_error& error) {
      const std::string what =
          std::string("cannot connect to PostgreSQL: ") + error.what();
      if (RefusedForGood(error.what())) throw DbUnusableError(what);
      throw DbError(what);
    }
    conn_ = NativeHandle(session_, &soci::postgresql_session_backend::conn_);
  }

  bool NothingArrived() const override {
    if (PQstatus(conn_) != CONNECTION_OK ||
        PQtransactionStatus(conn_) != PQTRANS_IDLE) {
      return false;
    }
    pollfd watch{PQsocket(conn_), POLLIN, 0};
    return watch.fd >= 0 && ::poll(&watch, 1, 0) == 0;
  }

  std::int64_t Run(const ParsedSql& sql, const std::vector<const Value*>& args,
                   QueryResult* result) override {
    const std::string text = Render(sql, Marker::kDollar);
    std::vector<std::string> texts(args.size());
    std::vector<const char*> values(args.size(), nullptr);
    std::vector<Oid> types(args.size(), 0);
    for (std::size_t k = 0; k < args.size(); ++k) {
      std::visit(
          [&, k](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::int64_t>) {
              texts[k] = std::to_string(v);
              types[k] = kInt8;
            } else if constexpr (std::is_same_v<T, double>) {
              char buffer[40];
              std::snprintf(buffer, sizeof buffer, "%.17g", v);
              texts[k] = buffer;
              types[k] = kFloat8;
            } else if constexpr (std::is_same_v<T, std::string>) {
              texts[k] = v;
            } else if constexpr (std::is_same_v<T, money::Money>) {
              texts[k] = FormatDecimalUnits(v.units());
              types[k] = kNumeric;
            } else if constexpr (std::is_same_v<T, DateTime>) {
              texts[k] = FormatDateTime(v);
              types[k] = kTimestamp;
            }
          },
          args[k]->variant());
      if (!args[k]->is_null()) values[k] = texts[k].c_str();
    }
    // The types are part of the statement: the same text with other kinds of
    // values is another statement.
    std::string key = text;
    key += '\0';
    for (const Oid type : types)
      key.append(std::to_string(type)).push_back(',');
    const bool alone = PQtransactionStatus(conn_) == PQTRANS_IDLE;
    // Inside a transaction a kept statement giving rows runs under a
    // savepoint, so that a failure of its plan undoes nothing before it.
    Prepared* kept = statements_.Find(key);
    const bool guarded = kept != nullptr && kept->returns_rows() &&
                         PQtransactionStatus(conn_) == PQTRANS_INTRANS;
    bool gone = false;
    Result answer(guarded ? ExecuteUnderSavepoint(*kept, values, gone)
                          : ExecutePrepared(key, text, types, values));
    if (PQresultStatus(answer.get()) == PGRES_FATAL_ERROR) {
      // A failed statement is prepared afresh next time; one that failed
      // for its plan alone (a table's columns changed under a "SELECT *",
      // or the server lost it) is run once more at once, when nothing else
      // was undone with it.
      gone = gone || (alone && PreparedStatementGone(answer.get()));
      statements_.Erase(key);
      if (gone) {
        answer = Result(ExecutePrepared(key, text, types, values));
        if (PQresultStatus(answer.get()) == PGRES_FATAL_ERROR)
          statements_.Erase(key);
      }
    }
    const ExecStatusType status = PQresultStatus(answer.get());
    if (status == PGRES_TUPLES_OK) {
      if (Prepared* ran = statements_.Find(key)) ran->set_returns_rows();
    }
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      throw DbError(Message(conn_, answer.get()) + " in: " + text);
    }
    if (status == PGRES_TUPLES_OK && result != nullptr) {
      const int count = PQnfields(answer.get());
      std::vector<std::string> names;
      for (int c = 0; c < count; ++c)
        names.emplace_back(PQfname(answer.get(), c));
      result->columns = std::make_shared<const Columns>(std::move(names));
      const int row_count = PQntuples(answer.get());
      result->rows.reserve(result->rows.size() + row_count);
      for (int r = 0; r < row_count; ++r) {
        std::vector<Row::Cell> cells;
        cells.reserve(count);
        for (int c = 0; c < count; ++c) {
          if (PQgetisnull(answer.get(), r, c)) {
            cells.emplace_back();
          } else {
            cells.emplace_back(std::string(PQgetvalue(answer.get(), r, c),
                                           PQgetlength(answer.get(), r, c)));
          }
        }
        result->rows.emplace_back(result->columns, std::move(cells));
      }
    }
    if (status == PGRES_TUPLES_OK &&
        std::strncmp(PQcmdStatus(answer.get()), "SELECT", 6) == 0) {
      return 0;
    }
    const char* affected = PQcmdTuples(answer.get());
    return affected != nullptr && *affected != '\0' ? std::atoll(affected) : 0;
  }

  void Begin() override { Simple("BEGIN"); }
  void Commit() override {
    // A transaction that failed part-way answers COMMIT with ROLLBACK.
    if (Simple("COMMIT") == "ROLLBACK") {
      throw DbError("the transaction had failed and was rolled back");
    }
  }
  void Rollback() override { Simple("ROLLBACK"); }

 private:
  // Runs the kept statement of `key`, preparing it on its first use.
  PGresult* ExecutePrepared(const std::string& key, const std::string& text,
                            const std::vector<Oid>& types,
                            const std::vector<const char*>& values) {
    const Prepared* kept = statements_.Find(key);
    if (kept == nullptr) {
      std::string name = "qv_" + std::to_string(++prepared_count_);
      Result prepared(PQprepare(conn_, name.c_str(), text.c_str(),
                                static_cast<int>(types.size()), types.data()));
      if (PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) {
        return prepared.release();
      }
      kept = &statements_.Add(key, Prepared(conn_, std::move(name)));
    }
    return PQexecPrepared(conn_, kept->name().c_str(),
                          static_cast<int>(values.size()), values.data(),
                          nullptr, nullptr, 0);
  }

  // Runs the kept statement `kept` under the savepoint qv_kept, in one round
  // trip (pipeline mode): SAVEPOINT, the statement, RELEASE. When the
  // statement fails for its plan (PreparedStatementGone) the transaction is
  // rolled back to the savepoint and `gone` set; the caller prepares it
  // afresh. Returns the statement's result (a failure of the savepoint
  // itself in its place).
  PGresult* ExecuteUnderSavepoint(const Prepared& kept,
                                  const std::vector<const char*>& values,
                                  bool& gone) {
    if (PQenterPipelineMode(conn_) != 1) {
      return PQexecPrepared(conn_, kept.name().c_str(),
                            static_cast<int>(values.size()), values.data(),
                            nullptr, nullptr, 0);
    }
    const auto send = [this](const char* command) {
      PQsendQueryParams(conn_, command, 0, nullptr, nullptr, nullptr, nullptr,
                        0);
    };
    send("SAVEPOINT qv_kept");
    PQsendQueryPrepared(conn_, kept.name().c_str(),
                        static_cast<int>(values.size()), values.data(), nullptr,
                        nullptr, 0);
    send("RELEASE SAVEPOINT qv_kept");
    PQpipelineSync(conn_);
    Result savepoint(NextPipelineResult());
    Result statement(NextPipelineResult());
    Result release(NextPipelineResult());
    // The sync's own result ends the pipeline.
    for (PGresult* rest = PQgetResult(conn_); rest != nullptr;
         rest = PQgetResult(conn_)) {
      const bool sync = PQresultStatus(rest) == PGRES_PIPELINE_SYNC;
      PQclear(rest);
      if (sync) break;
    }
    PQexitPipelineMode(conn_);
    if (PQresultStatus(savepoint.get()) != PGRES_COMMAND_OK) {
      return savepoint.release();
    }
    if (PQresultStatus(statement.get()) == PGRES_FATAL_ERROR &&
        PreparedStatementGone(statement.get())) {
      Result back(PQexec(conn_,
                         "ROLLBACK TO SAVEPOINT qv_kept; RELEASE SAVEPOINT "
                         "qv_kept"));
      gone = PQresultStatus(back.get()) == PGRES_COMMAND_OK;
    }
    return statement.release();
  }

  // The first result of the next command of a pipeline, the rest of its
  // results (to its end marker) dropped; nullptr when there is none.
  PGresult* NextPipelineResult() {
    PGresult* first = PQgetResult(conn_);
    if (first == nullptr) return nullptr;
    for (PGresult* rest = PQgetResult(conn_); rest != nullptr;
         rest = PQgetResult(conn_)) {
      PQclear(rest);
    }
    return first;
  }

  std::string Simple(const char* text) {
    Result answer(PQexec(conn_, text));
    if (PQresultStatus(answer.get()) != PGRES_COMMAND_OK) {
      throw DbError(Message(conn_, answer.get()) + " in: " + text);
    }
    return PQcmdStatus(answer.get());
  }

  soci::session session_;
  PGconn* conn_ = nullptr;
  std::uint64_t prepared_count_ = 0;
  // Deallocated before the session closes the connection.
  StatementCache<Prepared> statements_{kStatementCacheCapacity};
};

}  // namespace

std::unique_ptr<BackendSession> OpenPostgresqlSession(
    const ConnectionSpec& spec) {
  return std::make_unique<PostgresqlSession>(spec);
}

}  // namespace platform::db::internal
