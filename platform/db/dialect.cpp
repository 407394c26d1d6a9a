/*
 * Produces the SQL pieces that depend on the stored Backend: the clock expression, a row-limited
 * form of a SELECT, and a lock hint. FirstRows finds where the select list begins, after SELECT
 * and an optional DISTINCT, to insert TOP there. Otherwise it strips trailing semicolons and
 * blanks to append LIMIT.
 */
#include "platform/db/dialect.h"

#include <cctype>

#include "platform/db/db_error.h"
#include "platform/text/ascii_case.h"

namespace platform::db {
namespace {

// The length of a leading keyword (any case) followed by a blank, or 0.
std::size_t LeadingKeyword(std::string_view text, std::string_view keyword) {
  // The size test rejects a bare "SELECT" with nothing after it and keeps the index keyword.size()
  // in range; "SELECTx" gives 0 because no blank follows.
  if (text.size() <= keyword.size() ||
      !text::StartsWithIgnoringAsciiCase(text, keyword)) {
    return 0;
  }
  return std::isspace(static_cast<unsigned char>(text[keyword.size()]))
             ? keyword.size()
             : 0;
}

}  // namespace

std::string Dialect::NowExpression() const {
  switch (backend_) {
    case Backend::kSqlServer:
      return "getdate()";
    case Backend::kPostgresql:
      return "localtimestamp";
    case Backend::kSqlite:
      // SQLite breaks out to the return after the switch, which also serves any Backend value the
      // switch does not name.
      break;
  }
  return "datetime('now','localtime')";
}

std::string Dialect::ServerClockQuery() const {
  return "SELECT " + NowExpression() + " AS CurrentDateTime";
}

std::string Dialect::FirstRows(std::string_view select, int count) const {
  if (count < 0) throw DbError("a negative row count for FirstRows");
  // Leading blanks are dropped from both output forms.
  std::size_t lead = 0;
  while (lead < select.size() &&
         std::isspace(static_cast<unsigned char>(select[lead]))) {
    ++lead;
  }
  std::string_view rest = select.substr(lead);
  std::size_t head = LeadingKeyword(rest, "SELECT");
  if (head == 0) throw DbError("FirstRows needs a SELECT statement");
  while (head < rest.size() &&
         std::isspace(static_cast<unsigned char>(rest[head]))) {
    ++head;
  }
  if (const std::size_t distinct =
          LeadingKeyword(rest.substr(head), "DISTINCT")) {
    head += distinct;
    while (head < rest.size() &&
           std::isspace(static_cast<unsigned char>(rest[head]))) {
      ++head;
    }
  }
  // Example: "select distinct Table_ID from t" with count 5 passes "select " and then "distinct ",
  // so "TOP 5 " goes before Table_ID; the keywords keep their own letter case.
  if (backend_ == Backend::kSqlServer) {
    return std::string(rest.substr(0, head)) + "TOP " + std::to_string(count) +
           " " + std::string(rest.substr(head));
  }
  std::string body(rest);
  // Stripping the trailing ';' keeps LIMIT inside the statement: "ORDER BY a;" becomes "ORDER BY a
  // LIMIT 3".
  while (!body.empty() &&
         (body.back() == ';' ||
          std::isspace(static_cast<unsigned char>(body.back())))) {
    body.pop_back();
  }
  return body + " LIMIT " + std::to_string(count);
}

std::string Dialect::ExclusiveLockHint() const {
  return backend_ == Backend::kSqlServer ? " WITH (TABLOCKX, HOLDLOCK)" : "";
}

}  // namespace platform::db
