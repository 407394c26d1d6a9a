// The placeholders of a statement text ("?" and ":name", outside quotes,
// comments and "::" casts), the value each one takes, and the text rendered
// with the marker a backend reads. Internal to platform/db; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/db/sql_value.h"

namespace platform::db::internal {

enum class Marker {
  kQuestion,  // "?" for each placeholder (SQLite, ODBC)
  kDollar,    // "$1", "$2" ... (PostgreSQL)
};

struct ParsedSql {
  std::vector<std::string> pieces;  // the text around placeholders (names + 1)
  std::vector<std::string> names;   // per placeholder: "" for "?", or the name
  // The text as each marker renders it, made with the parse: a statement run
  // again is not rendered again.
  std::string question;
  std::string dollar;

  const std::string& Rendered(Marker marker) const {
    return marker == Marker::kDollar ? dollar : question;
  }
};

ParsedSql ParsePlaceholders(std::string_view sql);

// One value per placeholder, in text order (a name used twice gives its value
// twice). Throws DbError when the statement mixes "?" and ":name", when the
// number of positional values differs from the "?" count, or a name has no
// value.
std::vector<const Value*> ResolveArgs(const ParsedSql& sql,
                                      const Params& params);

std::string Render(const ParsedSql& sql, Marker marker);

}  // namespace platform::db::internal
