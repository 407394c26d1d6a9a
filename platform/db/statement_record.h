// One statement with its bound values as a line of text, and back: what a
// statement log holds (see SetStatementObserver) and what a benchmark reads
// to run the same statements again. Tab-separated fields, with backslash,
// tab, carriage return and line feed escaped, so a record never spans lines.
// Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/db/sql_value.h"

namespace platform::db {

struct StatementRecord {
  std::string sql;
  Params params;
};

// The record of `sql` with `params`, ending in '\n'.
std::string FormatStatementRecord(std::string_view sql, const Params& params);

// The statement of one record (with or without its '\n'); nullopt for a line
// that is not one (a record cut short, a value of an unknown kind).
std::optional<StatementRecord> ParseStatementRecord(std::string_view line);

}  // namespace platform::db
