// PostgreSQL: SOCI's postgresql session, statements through libpq on its
// connection (every value and result as text, so numerics stay exact).
#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>

#include "platform/db/backend_session.h"
#include "platform/db/db_error.h"
#include "platform/db/decimal_text.h"
#include "platform/db/soci_headers.h"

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
  Result& operator=(const Result&) = delete;
  PGresult* get() const { return result_; }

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

class PostgresqlSession final : public BackendSession {
 public:
  explicit PostgresqlSession(const ConnectionSpec& spec) {
    try {
      session_.open(soci::postgresql, LibpqConnectionString(spec));
    } catch (const soci::soci_error& error) {
      throw DbError(std::string("cannot connect to PostgreSQL: ") +
                    error.what());
    }
    conn_ = NativeHandle(session_, &soci::postgresql_session_backend::conn_);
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
    Result answer(PQexecParams(conn_, text.c_str(),
                               static_cast<int>(args.size()), types.data(),
                               values.data(), nullptr, nullptr, 0));
    const ExecStatusType status = PQresultStatus(answer.get());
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
  std::string Simple(const char* text) {
    Result answer(PQexec(conn_, text));
    if (PQresultStatus(answer.get()) != PGRES_COMMAND_OK) {
      throw DbError(Message(conn_, answer.get()) + " in: " + text);
    }
    return PQcmdStatus(answer.get());
  }

  soci::session session_;
  PGconn* conn_ = nullptr;
};

}  // namespace

std::unique_ptr<BackendSession> OpenPostgresqlSession(
    const ConnectionSpec& spec) {
  return std::make_unique<PostgresqlSession>(spec);
}

}  // namespace platform::db::internal
