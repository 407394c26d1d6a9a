/*
 * Splits a statement text at its placeholders, matches each placeholder to a bound value, and
 * rebuilds the text with the marker a backend reads. ParsePlaceholders walks the text once,
 * copying quoted runs, comments and casts whole into the current piece and cutting a new piece at
 * each '?' or ':name'. It then renders both marker forms, so a statement run again reuses them.
 * ResolveArgs takes that parse and gives one Value pointer per placeholder in text order; the
 * pointers point into the Params passed in, so they are valid only while that Params lives.
 */
#include "platform/db/sql_placeholders.h"

#include <cctype>

#include "platform/db/db_error.h"
#include "platform/text/ascii_case.h"

namespace platform::db::internal {
namespace {

bool IsNameStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Skips a quoted run starting at `i` (the opening character); a doubled
// closing character stands for itself.
std::size_t SkipQuoted(std::string_view sql, std::size_t i, char close) {
  // Steps past the opening character; for 'it''s' the scan runs from the first quote to just after
  // the last, the doubled quote being stepped over as two characters.
  ++i;
  while (i < sql.size()) {
    if (sql[i] == close) {
      if (i + 1 < sql.size() && sql[i + 1] == close) {
        i += 2;
        continue;
      }
      return i + 1;
    }
    ++i;
  }
  // An unclosed quote runs to the end of the text.
  return i;
}

}  // namespace

ParsedSql ParsePlaceholders(std::string_view sql) {
  ParsedSql parsed;
  std::string piece;
  std::size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    std::size_t next = i + 1;
    if (c == '\'' || c == '"') {
      next = SkipQuoted(sql, i, c);
    } else if (c == '[') {
      next = SkipQuoted(sql, i, ']');
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      // A line comment ends before its newline, which the next turn copies as plain text.
      next = sql.find('\n', i);
      if (next == std::string_view::npos) next = sql.size();
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      next = sql.find("*/", i + 2);
      next = next == std::string_view::npos ? sql.size() : next + 2;
    } else if (c == ':' && i + 1 < sql.size() && sql[i + 1] == ':') {
      next = i + 2;  // a cast
    } else if (c == ':' && i + 1 < sql.size() && IsNameStart(sql[i + 1])) {
      std::size_t end = i + 1;
      while (end < sql.size() && IsNameChar(sql[end])) ++end;
      parsed.pieces.push_back(std::move(piece));
      piece.clear();
      parsed.names.emplace_back(sql.substr(i + 1, end - i - 1));
      i = end;
      continue;
    } else if (c == '?') {
      parsed.pieces.push_back(std::move(piece));
      piece.clear();
      parsed.names.emplace_back();
      ++i;
      continue;
    }
    piece.append(sql.substr(i, next - i));
    i = next;
  }
  // The last piece is always pushed, even when empty, so pieces has exactly one more entry than
  // names, as Render needs.
  parsed.pieces.push_back(std::move(piece));
  parsed.question = Render(parsed, Marker::kQuestion);
  parsed.dollar = Render(parsed, Marker::kDollar);
  return parsed;
}

std::vector<const Value*> ResolveArgs(const ParsedSql& sql,
                                      const Params& params) {
  std::vector<const Value*> args;
  args.reserve(sql.names.size());
  bool any_positional = false;
  bool any_named = false;
  for (const std::string& name : sql.names) {
    (name.empty() ? any_positional : any_named) = true;
  }
  if (any_positional && any_named) {
    throw DbError("a statement mixes '?' and ':name' placeholders");
  }
  if (any_named) {
    if (!params.positional().empty()) {
      throw DbError("named placeholders were given positional values");
    }
    for (const std::string& name : sql.names) {
      const Value* found = nullptr;
      // Names match without regard to ASCII case; when a name was given twice, the last match wins
      // because the loop does not stop at the first.
      for (const NamedValue& named : params.named()) {
        if (text::EqualsIgnoringAsciiCase(named.name, name)) {
          found = &named.value;
        }
      }
      if (found == nullptr) throw DbError("no value for :" + name);
      args.push_back(found);
    }
    return args;
  }
  if (!params.named().empty()) {
    throw DbError("named values for a statement without named placeholders");
  }
  // For example, 'SELECT ?, ?' given {1} throws '1 values for 2 placeholders'.
  if (params.positional().size() != sql.names.size()) {
    throw DbError(std::to_string(params.positional().size()) + " values for " +
                  std::to_string(sql.names.size()) + " placeholders");
  }
  for (const Value& value : params.positional()) args.push_back(&value);
  return args;
}

std::string Render(const ParsedSql& sql, Marker marker) {
  std::string out = sql.pieces.front();
  for (std::size_t k = 0; k < sql.names.size(); ++k) {
    if (marker == Marker::kDollar) {
      out += '$';
      out += std::to_string(k + 1);
    } else {
      out += '?';
    }
    out += sql.pieces[k + 1];
  }
  return out;
}

}  // namespace platform::db::internal
