// SQL Server: SOCI's odbc session over the FreeTDS driver, statements
// through ODBC on its connection handle (results read as text, so decimals
// stay exact).
#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <cstring>

#include "platform/db/backend_session.h"
#include "platform/db/db_error.h"
#include "platform/db/decimal_text.h"
#include "platform/db/soci_headers.h"

namespace platform::db::internal {
namespace {

// Gathers every diagnostic record, starting at 1, until SQLGetDiagRec stops succeeding past the
// last one. Each record becomes its SQLSTATE, a space and its message, and records are joined by
// "; "; when there are none, a fixed text is returned.
std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  std::string out;
  for (SQLSMALLINT record = 1;; ++record) {
    // A SQLSTATE is five characters, so six leaves room for the terminator.
    SQLCHAR state[6] = {};
    SQLCHAR text[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLGetDiagRec(type, handle, record, state, &native,
                                       text, sizeof text, &length);
    if (!SQL_SUCCEEDED(rc)) break;
    if (!out.empty()) out += "; ";
    out += reinterpret_cast<const char*>(state);
    out += ' ';
    out += reinterpret_cast<const char*>(text);
  }
  return out.empty() ? "unknown ODBC error" : out;
}

// Owns one ODBC statement handle. It is allocated on the connection, and a failed allocation
// throws with that connection's diagnostics. The destructor closes any cursor and then frees the
// handle; copies are deleted so the handle is freed exactly once.
class StatementHandle {
 public:
  explicit StatementHandle(SQLHDBC dbc) {
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt_))) {
      throw DbError("cannot allocate a statement: " +
                    Diagnostics(SQL_HANDLE_DBC, dbc));
    }
  }
  ~StatementHandle() {
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
  }
  StatementHandle(const StatementHandle&) = delete;
  StatementHandle& operator=(const StatementHandle&) = delete;
  SQLHSTMT get() const { return stmt_; }

 private:
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
};

// The buffers of one bound parameter; they live until the statement ran.
struct ParamBuffer {
  std::string text;
  SQLBIGINT integer = 0;
  double real = 0;
  SQL_TIMESTAMP_STRUCT timestamp{};
  SQLLEN indicator = 0;
};

class SqlServerSession final : public BackendSession {
 public:
  explicit SqlServerSession(const std::string& odbc_connection_string) {
    try {
      session_.open(soci::odbc, odbc_connection_string);
    } catch (const soci::soci_error& error) {
      throw DbError(std::string("cannot connect to SQL Server over ODBC: ") +
                    error.what());
    }
    // The ODBC connection handle is taken out of SOCI's backend, so statements run here use the
    // same connection that Begin, Commit and Rollback drive through SOCI.
    dbc_ = NativeHandle(session_, &soci::odbc_session_backend::hdbc_);
  }

  std::int64_t Run(const ParsedSql& sql, const std::vector<const Value*>& args,
                   QueryResult* result) override {
    const std::string& text = sql.Rendered(Marker::kQuestion);
    StatementHandle handle(dbc_);
    SQLHSTMT stmt = handle.get();
    // SQL_NO_DATA is not treated as an error: ODBC returns it from SQLExecute, for example, when
    // an UPDATE or DELETE matches no rows.
    auto check = [&](SQLRETURN rc, const char* what) {
      if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
        throw DbError(std::string(what) + ": " +
                      Diagnostics(SQL_HANDLE_STMT, stmt) + " in: " + text);
      }
    };
    check(SQLPrepare(
              stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())),
              SQL_NTS),
          "prepare");
    // SQLBindParameter keeps pointers into these buffers until SQLExecute, so the vector is sized
    // once before any bind and never resized; growing it would leave the bound pointers dangling.
    std::vector<ParamBuffer> buffers(args.size());
    for (std::size_t k = 0; k < args.size(); ++k) {
      check(BindParam(stmt, static_cast<SQLUSMALLINT>(k + 1), *args[k],
                      buffers[k]),
            "bind");
    }
    check(SQLExecute(stmt), "execute");
    // If SQLRowCount fails, affected stays 0. For a statement that returns rows it is reset to 0
    // below. A value of −1 (count unknown) is clamped to 0 on return, so only row-changing
    // statements report a count.
    SQLLEN affected = 0;
    SQLRowCount(stmt, &affected);
    SQLSMALLINT count = 0;
    check(SQLNumResultCols(stmt, &count), "describe");
    if (count > 0 && result != nullptr) {
      std::vector<std::string> names;
      // Only the names are kept; the type and size are ignored because every value is read as
      // text.
      for (SQLSMALLINT c = 1; c <= count; ++c) {
        SQLCHAR name[256] = {};
        SQLSMALLINT name_length = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        check(SQLDescribeCol(stmt, c, name, sizeof name, &name_length, &type,
                             &size, &digits, &nullable),
              "describe");
        names.emplace_back(reinterpret_cast<const char*>(name));
      }
      result->columns = std::make_shared<const Columns>(std::move(names));
      for (;;) {
        const SQLRETURN rc = SQLFetch(stmt);
        if (rc == SQL_NO_DATA) break;
        check(rc, "fetch");
        std::vector<Row::Cell> cells;
        for (SQLSMALLINT c = 1; c <= count; ++c)
          cells.push_back(ReadText(stmt, c, text));
        // Every row shares the one Columns object built above.
        result->rows.emplace_back(result->columns, std::move(cells));
      }
      affected = 0;
    }
    // The result is unchecked, because closing a statement that has no open cursor returns an
    // error.
    SQLCloseCursor(stmt);
    return affected > 0 ? affected : 0;
  }

  void Begin() override {
    Wrap([this] { session_.begin(); });
  }
  void Commit() override {
    Wrap([this] { session_.commit(); });
  }
  void Rollback() override {
    Wrap([this] { session_.rollback(); });
  }

 private:
  template <typename F>
  static void Wrap(F f) {
    try {
      f();
    } catch (const soci::soci_error& error) {
      throw DbError(error.what());
    }
  }

  // Binds each variant alternative to a matching ODBC type. A null is bound as a one-character
  // VARCHAR whose indicator is SQL_NULL_DATA, with no data buffer.
  static SQLRETURN BindParam(SQLHSTMT stmt, SQLUSMALLINT index,
                             const Value& value, ParamBuffer& buffer) {
    return std::visit(
        [&](const auto& v) -> SQLRETURN {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::monostate>) {
            buffer.indicator = SQL_NULL_DATA;
            return SQLBindParameter(stmt, index, SQL_PARAM_INPUT, SQL_C_CHAR,
                                    SQL_VARCHAR, 1, 0, nullptr, 0,
                                    &buffer.indicator);
          } else if constexpr (std::is_same_v<T, std::int64_t>) {
            buffer.integer = v;
            return SQLBindParameter(stmt, index, SQL_PARAM_INPUT, SQL_C_SBIGINT,
                                    SQL_BIGINT, 0, 0, &buffer.integer, 0,
                                    nullptr);
          } else if constexpr (std::is_same_v<T, double>) {
            buffer.real = v;
            return SQLBindParameter(stmt, index, SQL_PARAM_INPUT, SQL_C_DOUBLE,
                                    SQL_DOUBLE, 0, 0, &buffer.real, 0, nullptr);
          } else if constexpr (std::is_same_v<T, std::string>) {
            buffer.text = v;
            buffer.indicator = static_cast<SQLLEN>(buffer.text.size());
            // A zero-length string still gets a column size of 1, while the indicator of 0 sends
            // it as empty. Above 8000 bytes it is sent as SQL_LONGVARCHAR; a 9000-byte string, for
            // example, goes with size 9000.
            const SQLULEN size = buffer.text.empty() ? 1 : buffer.text.size();
            return SQLBindParameter(stmt, index, SQL_PARAM_INPUT, SQL_C_CHAR,
                                    size > 8000 ? SQL_LONGVARCHAR : SQL_VARCHAR,
                                    size, 0, buffer.text.data(),
                                    buffer.indicator, &buffer.indicator);
          } else if constexpr (std::is_same_v<T, money::Money>) {
            // The exact decimal as text; the server converts it to NUMERIC.
            buffer.text = FormatDecimalUnits(v.units());
            buffer.indicator = static_cast<SQLLEN>(buffer.text.size());
            // The type is DECIMAL(19,4), and the text's length is given by the indicator, so no
            // terminator is needed.
            return SQLBindParameter(stmt, index, SQL_PARAM_INPUT, SQL_C_CHAR,
                                    SQL_DECIMAL, 19, 4, buffer.text.data(),
                                    buffer.indicator, &buffer.indicator);
          } else if constexpr (std::is_same_v<T, DateTime>) {
            using namespace std::chrono;
            // Using floor rather than truncation keeps times before 1970 on the right day, with a
            // non-negative time of day.
            const auto day_point = floor<days>(v);
            const year_month_day date{day_point};
            const hh_mm_ss<milliseconds> clock{v - day_point};
            buffer.timestamp.year =
                static_cast<SQLSMALLINT>(static_cast<int>(date.year()));
            buffer.timestamp.month =
                static_cast<SQLUSMALLINT>(static_cast<unsigned>(date.month()));
            buffer.timestamp.day =
                static_cast<SQLUSMALLINT>(static_cast<unsigned>(date.day()));
            buffer.timestamp.hour =
                static_cast<SQLUSMALLINT>(clock.hours().count());
            buffer.timestamp.minute =
                static_cast<SQLUSMALLINT>(clock.minutes().count());
            buffer.timestamp.second =
                static_cast<SQLUSMALLINT>(clock.seconds().count());
            // ODBC's fraction is in nanoseconds, so 123 ms becomes 123000000; the size of 23 with
            // 3 digits matches yyyy-mm-dd hh:mm:ss.fff.
            buffer.timestamp.fraction =
                static_cast<SQLUINTEGER>(clock.subseconds().count() * 1000000);
            return SQLBindParameter(stmt, index, SQL_PARAM_INPUT,
                                    SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP,
                                    23, 3, &buffer.timestamp, 0, nullptr);
          }
        },
        value.variant());
  }

  // The column as text, read in pieces (long texts come in several).
  static Row::Cell ReadText(SQLHSTMT stmt, SQLUSMALLINT column,
                            const std::string& sql) {
    // Each SQLGetData call fills at most 4095 bytes plus a terminator. SQL_SUCCESS_WITH_INFO means
    // more remains, and the indicator holds the bytes left (or SQL_NO_TOTAL). A 10000-byte text
    // reads as 4095, 4095 and then 1810, and the last piece returns SQL_SUCCESS.
    std::string value;
    char chunk[4096];
    for (;;) {
      SQLLEN indicator = 0;
      const SQLRETURN rc =
          SQLGetData(stmt, column, SQL_C_CHAR, chunk, sizeof chunk, &indicator);
      if (rc == SQL_NO_DATA) break;
      if (!SQL_SUCCEEDED(rc)) {
        throw DbError("read: " + Diagnostics(SQL_HANDLE_STMT, stmt) +
                      " in: " + sql);
      }
      // A NULL column becomes an empty cell rather than an empty string.
      if (indicator == SQL_NULL_DATA) return std::nullopt;
      const std::size_t got = (indicator == SQL_NO_TOTAL ||
                               indicator >= static_cast<SQLLEN>(sizeof chunk))
                                  ? sizeof chunk - 1
                                  : static_cast<std::size_t>(indicator);
      value.append(chunk, got);
      if (rc == SQL_SUCCESS) break;
    }
    return value;
  }

  soci::session session_;
  // This handle is borrowed from session_ and is never freed here.
  SQLHDBC dbc_ = SQL_NULL_HDBC;
};

}  // namespace

// Builds the ODBC connection string from the spec; OpenOdbcSession below takes a ready-made one
// and opens the same kind of session.
std::unique_ptr<BackendSession> OpenSqlServerSession(
    const ConnectionSpec& spec) {
  return std::make_unique<SqlServerSession>(OdbcConnectionString(spec));
}

std::unique_ptr<BackendSession> OpenOdbcSession(
    const std::string& odbc_connection_string) {
  return std::make_unique<SqlServerSession>(odbc_connection_string);
}

}  // namespace platform::db::internal
