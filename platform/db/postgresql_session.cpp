// PostgreSQL: SOCI's postgresql session, statements through libpq on its
// connection (every value and result as text, so numerics stay exact).
#include <libpq-fe.h>
#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/db/backend_session.h"
#include "platform/db/db_error.h"
#include "platform/db/decimal_text.h"
#include "platform/db/soci_headers.h"
#include "platform/db/statement_cache.h"

namespace platform::db::internal {
namespace {

constexpr std::size_t kNotGuarded = static_cast<std::size_t>(-1);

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
  Result(Result&& other) noexcept
      : result_(std::exchange(other.result_, nullptr)) {}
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
  // Leaves the server's statement to the connection's end: one the server
  // lost cannot be deallocated without failing the transaction.
  void Forget() { conn_ = nullptr; }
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

// A statement as it is sent: the kept statement of `key` (prepared on its
// first use) and its values as text.
struct Outgoing {
  std::string key;
  std::string text;
  std::vector<Oid> types;
  std::vector<std::string> texts;
  std::vector<bool> nulls;

  // The values as libpq takes them; valid while this lives.
  std::vector<const char*> Values() const {
    std::vector<const char*> values(texts.size(), nullptr);
    for (std::size_t k = 0; k < texts.size(); ++k) {
      if (!nulls[k]) values[k] = texts[k].c_str();
    }
    return values;
  }
};

Outgoing MakeOutgoing(const std::string& text,
                      const std::vector<const Value*>& args) {
  Outgoing out;
  out.text = text;
  out.texts.resize(args.size());
  out.nulls.resize(args.size());
  out.types.assign(args.size(), 0);
  for (std::size_t k = 0; k < args.size(); ++k) {
    std::visit(
        [&, k](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::int64_t>) {
            out.texts[k] = std::to_string(v);
            out.types[k] = kInt8;
          } else if constexpr (std::is_same_v<T, double>) {
            char buffer[40];
            std::snprintf(buffer, sizeof buffer, "%.17g", v);
            out.texts[k] = buffer;
            out.types[k] = kFloat8;
          } else if constexpr (std::is_same_v<T, std::string>) {
            out.texts[k] = v;
          } else if constexpr (std::is_same_v<T, money::Money>) {
            out.texts[k] = FormatDecimalUnits(v.units());
            out.types[k] = kNumeric;
          } else if constexpr (std::is_same_v<T, DateTime>) {
            out.texts[k] = FormatDateTime(v);
            out.types[k] = kTimestamp;
          }
        },
        args[k]->variant());
    out.nulls[k] = args[k]->is_null();
  }
  // The types are part of the statement: the same text with other kinds of
  // values is another statement (a letter each).
  out.key.reserve(text.size() + 1 + out.types.size());
  out.key = text;
  out.key += '\0';
  for (const Oid type : out.types) {
    out.key += type == kInt8        ? 'i'
               : type == kFloat8    ? 'f'
               : type == kNumeric   ? 'n'
               : type == kTimestamp ? 't'
                                    : 's';
  }
  return out;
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
    const Outgoing out = MakeOutgoing(sql.Rendered(Marker::kDollar), args);
    if (begin_waits_ || !waiting_.empty() ||
        (PQtransactionStatus(conn_) == PQTRANS_INTRANS && Guarded(out))) {
      // What waits goes first, in one round trip with this statement.
      std::vector<Result> answers = SendTogether({&out}, nullptr);
      MarkRows(answers.front(), out);
      return Collect(answers.front(), out.text, result);
    }
    const bool alone = PQtransactionStatus(conn_) == PQTRANS_IDLE;
    Result answer(ExecutePrepared(out));
    if (PQresultStatus(answer.get()) == PGRES_FATAL_ERROR) {
      // A failed statement is prepared afresh next time.
      const bool gone = PreparedStatementGone(answer.get());
      statements_.Erase(out.key);
      if (alone && gone) {
        answer = Result(ExecutePrepared(out));
        if (PQresultStatus(answer.get()) == PGRES_FATAL_ERROR)
          statements_.Erase(out.key);
      }
    }
    MarkRows(answer, out);
    return Collect(answer, out.text, result);
  }

  // In one round trip, with what waits.
  void RunTogether(std::vector<BatchItem>& items) override {
    std::vector<Outgoing> outs;
    outs.reserve(items.size());
    for (const BatchItem& item : items) {
      outs.push_back(
          MakeOutgoing(item.sql->Rendered(Marker::kDollar), item.args));
    }
    std::vector<const Outgoing*> answered;
    for (const Outgoing& out : outs) answered.push_back(&out);
    std::vector<Result> answers = SendTogether(answered, nullptr);
    for (std::size_t i = 0; i < items.size(); ++i) {
      MarkRows(answers[i], outs[i]);
      items[i].changed = Collect(answers[i], outs[i].text, items[i].result);
    }
  }

  // Kept until the next statement or the commit takes it along.
  void RunLater(const ParsedSql& sql,
                const std::vector<const Value*>& args) override {
    waiting_.push_back(MakeOutgoing(sql.Rendered(Marker::kDollar), args));
  }

  // The BEGIN goes with the transaction's first statement.
  void Begin() override { begin_waits_ = true; }

  void Commit() override {
    if (begin_waits_ && waiting_.empty()) {
      begin_waits_ = false;  // nothing ran: the server saw no transaction
      return;
    }
    // A transaction that failed part-way answers COMMIT with ROLLBACK.
    std::string status;
    if (begin_waits_ || !waiting_.empty()) {
      status = PQcmdStatus(SendTogether({}, "COMMIT").back().get());
    } else {
      status = Simple("COMMIT");
    }
    if (status == "ROLLBACK") {
      throw DbError("the transaction had failed and was rolled back");
    }
  }

  void Rollback() override {
    waiting_.clear();
    if (begin_waits_) {
      begin_waits_ = false;  // never sent
      return;
    }
    Simple("ROLLBACK");
  }

 private:
  // Whether `out` is a kept statement that gave rows and names its columns
  // with a "*": inside a transaction it runs under a savepoint, so that a
  // failure of its plan (a table's columns changed under it) undoes nothing
  // before it. A list of named columns keeps its shape when one is added.
  bool Guarded(const Outgoing& out) {
    if (out.text.find('*') == std::string::npos) return false;
    const Prepared* kept = statements_.Find(out.key);
    return kept != nullptr && kept->returns_rows();
  }

  void MarkRows(const Result& answer, const Outgoing& out) {
    if (PQresultStatus(answer.get()) != PGRES_TUPLES_OK) return;
    if (Prepared* ran = statements_.Find(out.key)) ran->set_returns_rows();
  }

  // What `answer`, the answer to the statement `text`, gave: its rows into
  // `result` (when given) and the number of rows it changed. Throws DbError
  // for a failure.
  std::int64_t Collect(const Result& answer, const std::string& text,
                       QueryResult* result) {
    const ExecStatusType status = PQresultStatus(answer.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      throw DbError(Message(conn_, answer.get()) + " in: " + text);
    }
    if (status == PGRES_TUPLES_OK && result != nullptr) {
      const int count = PQnfields(answer.get());
      result->columns = ColumnsOf(answer.get(), text);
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

  // The columns of `answer` to the statement `text`: the ones of its last
  // answer while their names are the same (a table changed under a
  // "SELECT *" may give others), so that a query run again builds no names.
  std::shared_ptr<const Columns> ColumnsOf(const PGresult* answer,
                                           const std::string& text) {
    const int count = PQnfields(answer);
    if (columns_.size() >= kStatementCacheCapacity) columns_.clear();
    std::shared_ptr<const Columns>& kept = columns_[text];
    bool same = kept && kept->size() == static_cast<std::size_t>(count);
    for (int c = 0; same && c < count; ++c) {
      same = kept->name(static_cast<std::size_t>(c)) == PQfname(answer, c);
    }
    if (!same) {
      std::vector<std::string> names;
      names.reserve(static_cast<std::size_t>(count));
      for (int c = 0; c < count; ++c) names.emplace_back(PQfname(answer, c));
      kept = std::make_shared<const Columns>(std::move(names));
    }
    return kept;
  }

  // Runs the kept statement of `out`, preparing it on its first use.
  PGresult* ExecutePrepared(const Outgoing& out) {
    const Prepared* kept = statements_.Find(out.key);
    if (kept == nullptr) {
      std::string name = NextName();
      Result prepared(PQprepare(conn_, name.c_str(), out.text.c_str(),
                                static_cast<int>(out.types.size()),
                                out.types.data()));
      if (PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) {
        return prepared.release();
      }
      kept = &statements_.Add(out.key, Prepared(conn_, std::move(name)));
    }
    const std::vector<const char*> values = out.Values();
    return PQexecPrepared(conn_, kept->name().c_str(),
                          static_cast<int>(values.size()), values.data(),
                          nullptr, nullptr, 0);
  }

  std::string NextName() { return "qv_" + std::to_string(++prepared_count_); }

  // One round trip in libpq's pipeline mode: the BEGIN that waits, the
  // statements that wait, then the `answered` statements and `closing` (a
  // plain command: COMMIT; may be null), each prepared first where it is not
  // yet, and one sync. Inside a transaction an answered kept statement that
  // gives rows goes between SAVEPOINT and RELEASE (Guarded): when its plan
  // alone failed, the transaction goes back to the savepoint and it is
  // prepared afresh and run once more, with what followed it. Returns the
  // results of `answered` in their order, then that of `closing`. Throws
  // DbError with the first failure and the text of its statement (what
  // follows a failure is not run). Nothing waits afterwards, whatever the
  // outcome.
  std::vector<Result> SendTogether(const std::vector<const Outgoing*>& answered,
                                   const char* closing) {
    std::vector<Outgoing> waiting = std::exchange(waiting_, {});
    const bool begin = std::exchange(begin_waits_, false);
    const bool in_transaction =
        begin || PQtransactionStatus(conn_) == PQTRANS_INTRANS;
    if (PQenterPipelineMode(conn_) != 1) {
      throw DbError(Message(conn_, nullptr) + " (pipeline mode)");
    }
    // What is sent, in order: statements to read one result each for.
    struct Step {
      std::string what;  // the statement's text, for a failure
      std::string key;   // a statement's kept statement ("" for a command)
      bool prepare = false;
      std::string name;       // a prepare's
      bool answered = false;  // its result is returned
      // Of a statement under a savepoint: its place among `answered`.
      std::size_t guarded = kNotGuarded;
    };
    std::vector<Step> steps;
    std::vector<std::pair<std::string, std::string>> prepared_here;
    bool sent = true;
    const auto send_command = [&](const char* text, bool answered) {
      sent = sent && PQsendQueryParams(conn_, text, 0, nullptr, nullptr,
                                       nullptr, nullptr, 0) == 1;
      steps.push_back({text, "", false, "", answered});
    };
    const auto send_statement = [&](const Outgoing& out, bool answered,
                                    std::size_t place) {
      std::string name;
      const bool guarded = answered && in_transaction && Guarded(out);
      if (guarded) send_command("SAVEPOINT qv_kept", false);
      if (const Prepared* kept = statements_.Find(out.key)) {
        name = kept->name();
      } else {
        for (const auto& [key, here] : prepared_here) {
          if (key == out.key) name = here;
        }
      }
      if (name.empty()) {
        name = NextName();
        sent = sent && PQsendPrepare(conn_, name.c_str(), out.text.c_str(),
                                     static_cast<int>(out.types.size()),
                                     out.types.data()) == 1;
        steps.push_back({out.text, out.key, true, name, false});
        prepared_here.emplace_back(out.key, name);
      }
      const std::vector<const char*> values = out.Values();
      sent = sent && PQsendQueryPrepared(
                         conn_, name.c_str(), static_cast<int>(values.size()),
                         values.data(), nullptr, nullptr, 0) == 1;
      steps.push_back({out.text, out.key, false, "", answered,
                       guarded ? place : kNotGuarded});
      if (guarded) send_command("RELEASE SAVEPOINT qv_kept", false);
    };
    if (begin) send_command("BEGIN", false);
    for (const Outgoing& out : waiting) send_statement(out, false, 0);
    for (std::size_t i = 0; i < answered.size(); ++i) {
      send_statement(*answered[i], true, i);
    }
    if (closing != nullptr) send_command(closing, true);
    sent = sent && PQpipelineSync(conn_) == 1 && PQflush(conn_) == 0;
    if (!sent) {
      const std::string message = Message(conn_, nullptr);
      (void)PQexitPipelineMode(conn_);
      throw DbError(message + " (sending)");
    }
    std::optional<std::string> failure;
    std::string failed_key;
    std::size_t again_from = kNotGuarded;
    std::vector<std::pair<std::string, std::string>> kept_here;
    std::vector<Result> answers;
    for (const Step& step : steps) {
      Result result(PQgetResult(conn_));
      // Each command's results end with a null one.
      while (PGresult* more = PQgetResult(conn_)) PQclear(more);
      const ExecStatusType status = PQresultStatus(result.get());
      if (status == PGRES_FATAL_ERROR && !failure) {
        failure = Message(conn_, result.get()) + " in: " + step.what;
        failed_key = step.key;
        if (step.guarded != kNotGuarded &&
            PreparedStatementGone(result.get())) {
          again_from = step.guarded;
        }
      }
      if (step.prepare && status == PGRES_COMMAND_OK) {
        kept_here.emplace_back(step.key, step.name);
      }
      if (step.answered) answers.push_back(std::move(result));
    }
    // The sync's own result ends the round trip.
    for (;;) {
      Result sync(PQgetResult(conn_));
      if (sync.get() == nullptr ||
          PQresultStatus(sync.get()) == PGRES_PIPELINE_SYNC) {
        break;
      }
    }
    (void)PQexitPipelineMode(conn_);
    if (again_from != kNotGuarded) {
      Result back(PQexec(
          conn_, "ROLLBACK TO SAVEPOINT qv_kept; RELEASE SAVEPOINT qv_kept"));
      if (PQresultStatus(back.get()) == PGRES_COMMAND_OK) {
        // What ran before the failure stands, and so do the statements
        // prepared for it (preparing is not undone with a rollback).
        for (auto& [key, name] : kept_here) {
          statements_.Add(key, Prepared(conn_, std::move(name)));
        }
        if (Prepared* failed = statements_.Find(failed_key)) failed->Forget();
        statements_.Erase(failed_key);
        answers.erase(answers.begin() + static_cast<std::ptrdiff_t>(again_from),
                      answers.end());
        const std::vector<const Outgoing*> rest(answered.begin() + again_from,
                                                answered.end());
        for (Result& answer : SendTogether(rest, closing)) {
          answers.push_back(std::move(answer));
        }
        return answers;
      }
    }
    // Statements prepared here are kept once the round trip went through
    // whole (after a failure the server may have lost them with the rest).
    if (!failure) {
      for (auto& [key, name] : kept_here) {
        statements_.Add(key, Prepared(conn_, std::move(name)));
      }
    } else {
      // A failed statement is prepared afresh next time (those prepared
      // here were not kept).
      if (!failed_key.empty()) statements_.Erase(failed_key);
      throw DbError(*failure);
    }
    return answers;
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
  // The columns of each query's last answer, by its text (ColumnsOf).
  std::unordered_map<std::string, std::shared_ptr<const Columns>> columns_;
  // The transaction's BEGIN and the statements kept to go with the next
  // round trip.
  bool begin_waits_ = false;
  std::vector<Outgoing> waiting_;
};

}  // namespace

std::unique_ptr<BackendSession> OpenPostgresqlSession(
    const ConnectionSpec& spec) {
  return std::make_unique<PostgresqlSession>(spec);
}

}  // namespace platform::db::internal
