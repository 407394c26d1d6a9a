// The embedded database: SOCI's sqlite3 session, statements on its handle.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/db/backend_session.h"
#include "platform/db/db_error.h"
#include "platform/db/decimal_text.h"
#include "platform/db/soci_headers.h"
#include "platform/db/sqlite_wal_batching.h"
#include "platform/db/statement_cache.h"

namespace platform::db::internal {
namespace {

// SOCI declares the SQLite API inside this namespace.
using namespace sqlite_api;

// The error of the last call on `db` for statement `text`: a file that is not
// a database or is damaged stays so however often it is tried.
[[noreturn]] void ThrowSqliteError(sqlite3* db, std::string what,
                                   const std::string& text) {
  const int code = sqlite3_errcode(db) & 0xFF;
  what += " in: " + text;
  if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT) {
    throw DbUnusableError(what);
  }
  throw DbError(what);
}

// One prepared statement; finalised with its owner.
class Statement {
 public:
  Statement(sqlite3* db, const std::string& text) {
    const char* tail = nullptr;
    if (sqlite3_prepare_v3(db, text.c_str(), static_cast<int>(text.size()),
                           SQLITE_PREPARE_PERSISTENT, &stmt_,
                           &tail) != SQLITE_OK) {
      ThrowSqliteError(db, sqlite3_errmsg(db), text);
    }
    for (; tail != nullptr && *tail != '\0'; ++tail) {
      if (*tail != ' ' && *tail != ';' && *tail != '\n' && *tail != '\r' &&
          *tail != '\t') {
        sqlite3_finalize(stmt_);
        throw DbError("one statement at a time: " + text);
      }
    }
    if (stmt_ == nullptr) throw DbError("an empty statement");
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(Statement&& other) noexcept
      : stmt_(std::exchange(other.stmt_, nullptr)),
        columns_(std::move(other.columns_)) {}
  Statement& operator=(Statement&&) = delete;
  sqlite3_stmt* get() const { return stmt_; }

  // The columns of the statement's result as it now stands (after its first
  // step): the ones of its last run while their names are the same (a
  // statement prepared again for a changed schema may have others), so a
  // query run again builds no names.
  std::shared_ptr<const Columns> CurrentColumns(int count) {
    bool same = columns_ && columns_->size() == static_cast<std::size_t>(count);
    for (int c = 0; same && c < count; ++c) {
      const char* name = sqlite3_column_name(stmt_, c);
      same = name != nullptr && columns_->name(static_cast<std::size_t>(c)) ==
                                    std::string_view(name);
    }
    if (!same) {
      std::vector<std::string> names;
      names.reserve(static_cast<std::size_t>(count));
      for (int c = 0; c < count; ++c) {
        names.emplace_back(sqlite3_column_name(stmt_, c));
      }
      columns_ = std::make_shared<const Columns>(std::move(names));
    }
    return columns_;
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  std::shared_ptr<const Columns> columns_;
};

// A kept statement between two uses: reset (its read snapshot and locks let
// go) and without values, whichever way its run ended.
class ResetAfterUse {
 public:
  explicit ResetAfterUse(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~ResetAfterUse() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  ResetAfterUse(const ResetAfterUse&) = delete;
  ResetAfterUse& operator=(const ResetAfterUse&) = delete;

 private:
  sqlite3_stmt* stmt_;
};

class SqliteSession final : public BackendSession {
 public:
  explicit SqliteSession(const ConnectionSpec& spec) {
    if (spec.data_source.empty()) throw DbError("no database file named");
    // SOCI takes a connect string without '=' as the file name itself.
    if (spec.data_source.find('=') != std::string::npos) {
      throw DbError("a database file name may not hold '='");
    }
    // A commit's frames reach the log in one write.
    UseWalBatchingVfs();
    try {
      session_.open(soci::sqlite3, spec.data_source);
    } catch (const soci::soci_error& error) {
      throw DbError(std::string("cannot open the database file ") +
                    spec.data_source + ": " + error.what());
    }
    db_ = NativeHandle(session_, &soci::sqlite3_session_backend::conn_);
    busy_timeout_ = std::chrono::milliseconds(spec.busy_timeout_ms);
    if (spec.busy_timeout_ms > 0) {
      sqlite3_busy_handler(db_, &SqliteSession::WaitWhileBusy, this);
    } else {
      sqlite3_busy_timeout(db_, 0);  // refused at once
    }
    // A committed order survives a crash or a power cut; readers never block
    // the writer.
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=FULL");
    path_ = spec.data_source;
    file_ = FileIdentity(path_);
  }

  // Another connection holds the lock: waits in short steps, 20 us doubling
  // to 1 ms, until the busy time-out. SQLite's own waiting sleeps 1, 2, 5,
  // 10 ms and so on, so a commit of a few hundred microseconds in another
  // thread of ours cost each waiting request a millisecond or more.
  static int WaitWhileBusy(void* self, int attempts) {
    auto& session = *static_cast<SqliteSession*>(self);
    const auto now = std::chrono::steady_clock::now();
    if (attempts == 0) session.busy_since_ = now;
    if (now - session.busy_since_ >= session.busy_timeout_) return 0;
    const auto step = std::min<std::chrono::microseconds>(
        std::chrono::microseconds(20 << std::min(attempts, 6)),
        std::chrono::milliseconds(1));
    std::this_thread::sleep_for(step);
    return 1;
  }

  // The file it opened is still the one under its name (the open file keeps
  // its inode, so a new file there never has the same one).
  bool StillLocallyValid() const override {
    return !file_ || FileIdentity(path_) == file_;
  }

  std::int64_t Run(const ParsedSql& sql, const std::vector<const Value*>& args,
                   QueryResult* result) override {
    const std::string& text = sql.Rendered(Marker::kQuestion);
    Statement& statement = Prepared(text);
    sqlite3_stmt* stmt = statement.get();
    const ResetAfterUse reset(stmt);
    for (std::size_t k = 0; k < args.size(); ++k)
      Bind(stmt, static_cast<int>(k + 1), *args[k]);
    const auto changes_before = sqlite3_total_changes64(db_);
    int count = 0;
    for (bool first = true;; first = false) {
      const int rc = sqlite3_step(stmt);
      if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        ThrowSqliteError(db_, sqlite3_errmsg(db_), text);
      // The columns after the first step: a statement prepared again for a
      // changed schema may have other columns than before.
      if (first) {
        count = sqlite3_column_count(stmt);
        if (result != nullptr && count > 0) {
          result->columns = statement.CurrentColumns(count);
        }
      }
      if (rc == SQLITE_DONE) break;
      if (result == nullptr) continue;
      std::vector<Row::Cell> cells;
      cells.reserve(count);
      for (int c = 0; c < count; ++c) {
        if (sqlite3_column_type(stmt, c) == SQLITE_NULL) {
          cells.emplace_back();
        } else {
          const auto* text_value =
              reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
          cells.emplace_back(
              std::string(text_value, sqlite3_column_bytes(stmt, c)));
        }
      }
      result->rows.emplace_back(result->columns, std::move(cells));
    }
    if (sqlite3_stmt_readonly(stmt)) return 0;
    return sqlite3_total_changes64(db_) - changes_before;
  }

  // Every transaction takes the write lock at once: a transaction that read
  // first and then writes could otherwise fail at once instead of waiting.
  void Begin() override { Step("BEGIN IMMEDIATE"); }
  void Commit() override { Step("COMMIT"); }
  void Rollback() override { Step("ROLLBACK"); }

 private:
  // The kept statement of `text`, prepared on its first use.
  Statement& Prepared(const std::string& text) {
    if (Statement* kept = statements_.Find(text)) return *kept;
    return statements_.Add(text, Statement(db_, text));
  }

  // Runs a kept statement without values or rows.
  void Step(const std::string& text) {
    sqlite3_stmt* stmt = Prepared(text).get();
    const ResetAfterUse reset(stmt);
    if (sqlite3_step(stmt) != SQLITE_DONE) {
      ThrowSqliteError(db_, sqlite3_errmsg(db_), text);
    }
  }

  void Exec(const char* text) {
    char* message = nullptr;
    if (sqlite3_exec(db_, text, nullptr, nullptr, &message) != SQLITE_OK) {
      std::string what = message != nullptr ? message : sqlite3_errmsg(db_);
      sqlite3_free(message);
      ThrowSqliteError(db_, std::move(what), text);
    }
  }

  static void Bind(sqlite3_stmt* stmt, int index, const Value& value) {
    std::visit(
        [stmt, index](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::monostate>) {
            sqlite3_bind_null(stmt, index);
          } else if constexpr (std::is_same_v<T, std::int64_t>) {
            sqlite3_bind_int64(stmt, index, v);
          } else if constexpr (std::is_same_v<T, double>) {
            sqlite3_bind_double(stmt, index, v);
          } else if constexpr (std::is_same_v<T, std::string>) {
            // Not copied: the value outlives the run, whose end unbinds it
            // (ResetAfterUse).
            sqlite3_bind_text(stmt, index, v.data(), static_cast<int>(v.size()),
                              SQLITE_STATIC);
          } else if constexpr (std::is_same_v<T, money::Money>) {
            // SQLite keeps a NUMERIC value as an integer when it is whole and
            // as a REAL otherwise; a REAL is what it would make of the
            // decimal text too (and it reads back as that text).
            if (v.units() % money::Money::kUnitsPerYuan == 0) {
              sqlite3_bind_int64(stmt, index,
                                 v.units() / money::Money::kUnitsPerYuan);
            } else {
              const std::string text = FormatDecimalUnits(v.units());
              sqlite3_bind_double(stmt, index,
                                  std::strtod(text.c_str(), nullptr));
            }
          } else if constexpr (std::is_same_v<T, DateTime>) {
            const std::string text = FormatDateTime(v);
            sqlite3_bind_text(stmt, index, text.data(),
                              static_cast<int>(text.size()), SQLITE_TRANSIENT);
          }
        },
        value.variant());
  }

  // The device and inode of the database file, when it is one.
  static std::optional<std::pair<dev_t, ino_t>> FileIdentity(
      const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return std::make_pair(info.st_dev, info.st_ino);
  }

  soci::session session_;
  sqlite3* db_ = nullptr;
  std::chrono::milliseconds busy_timeout_{0};
  std::chrono::steady_clock::time_point busy_since_;
  std::string path_;
  std::optional<std::pair<dev_t, ino_t>> file_;
  // Finalised before the session closes the database.
  StatementCache<Statement> statements_{kStatementCacheCapacity};
};

}  // namespace

std::unique_ptr<BackendSession> OpenSqliteSession(const ConnectionSpec& spec) {
  return std::make_unique<SqliteSession>(spec);
}

}  // namespace platform::db::internal
