/*
 * Turns a statement and its bound values into one tab-separated line and back again.
 * FormatStatementRecord escapes the statement text, each string value and each name with
 * AppendEscaped, and writes each value as a kind letter followed by its text through AppendValue.
 * ParseStatementRecord splits the line at every raw tab, which can only be a separator since tabs
 * inside fields are escaped, then undoes each step with Unescaped and ValueOf. Numbers go through
 * to_chars and from_chars, so a double reads back as the same value. A single field that does not
 * parse makes the whole line nullopt.
 */
#include "platform/db/statement_record.h"

#include <charconv>
#include <cstdint>
#include <system_error>
#include <vector>

namespace platform::db {
namespace {

void AppendEscaped(std::string& out, std::string_view text) {
  // Runs without a byte to escape go in whole.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* escaped = nullptr;
    switch (text[i]) {
      case '\\':
        escaped = "\\\\";
        break;
      case '\t':
        escaped = "\\t";
        break;
      case '\n':
        escaped = "\\n";
        break;
      case '\r':
        escaped = "\\r";
        break;
      default:
        continue;
    }
    // For "a\tb": at i=1 this appends "a" (from run 0 up to 1), then "\\t", and run becomes 2; the
    // tail append after the loop adds "b".
    out.append(text.data() + run, i - run);
    out += escaped;
    run = i + 1;
  }
  out.append(text.data() + run, text.size() - run);
}

std::optional<std::string> Unescaped(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      out += field[i];
      continue;
    }
    // Each backslash must be followed by one of the four letters AppendEscaped writes, so a
    // trailing lone backslash or "\\q" refuses the field.
    if (++i == field.size()) return std::nullopt;
    switch (field[i]) {
      case '\\':
        out += '\\';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

template <typename T>
void AppendNumber(std::string& out, T number) {
  // to_chars writes the shortest form that reads back exactly; 32 characters hold any int64 (at
  // most 20) or double (at most 24).
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
  out.append(buffer, result.ptr);
}

template <typename T>
std::optional<T> NumberOf(std::string_view text) {
  T number{};
  const auto result =
      std::from_chars(text.data(), text.data() + text.size(), number);
  // Refuses a range error, a tail such as "12a", and empty text; from_chars takes no leading '+'
  // or spaces either.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size() ||
      text.empty()) {
    return std::nullopt;
  }
  return number;
}

// A value as a kind letter and its text: "-" NULL, "i" integer, "d" double,
// "s" text, "m" Money in its units, "t" DateTime in milliseconds.
void AppendValue(std::string& out, const Value& value) {
  const Value::Variant& v = value.variant();
  if (const auto* i = std::get_if<std::int64_t>(&v)) {
    out += 'i';
    AppendNumber(out, *i);
  } else if (const auto* d = std::get_if<double>(&v)) {
    out += 'd';
    AppendNumber(out, *d);
  } else if (const auto* s = std::get_if<std::string>(&v)) {
    out += 's';
    AppendEscaped(out, *s);
  } else if (const auto* m = std::get_if<money::Money>(&v)) {
    out += 'm';
    AppendNumber(out, m->units());
  } else if (const auto* t = std::get_if<DateTime>(&v)) {
    out += 't';
    AppendNumber(out, t->time_since_epoch().count());
  } else {
    out += '-';
  }
}

std::optional<Value> ValueOf(std::string_view field) {
  if (field.empty()) return std::nullopt;
  // The text after the kind letter: "i12" gives "12", and "-" gives "".
  const std::string_view text = field.substr(1);
  switch (field[0]) {
    case '-':
      if (!text.empty()) return std::nullopt;
      return Value();
    case 'i':
      if (const auto i = NumberOf<std::int64_t>(text)) return Value(*i);
      return std::nullopt;
    case 'd':
      if (const auto d = NumberOf<double>(text)) return Value(*d);
      return std::nullopt;
    case 's':
      if (auto s = Unescaped(text)) return Value(std::move(*s));
      return std::nullopt;
    case 'm':
      if (const auto m = NumberOf<std::int64_t>(text)) {
        return Value(money::Money::FromUnits(*m));
      }
      return std::nullopt;
    case 't':
      if (const auto t = NumberOf<std::int64_t>(text)) {
        return Value(DateTime(std::chrono::milliseconds(*t)));
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace

// The fields: the text, "P" (positional values follow) or "N" (name and
// value pairs follow), the values.
std::string FormatStatementRecord(std::string_view sql, const Params& params) {
  std::string out;
  // Only a capacity hint: about 16 bytes per value plus the kind field.
  out.reserve(sql.size() + 16 * (params.positional().size() + 1));
  AppendEscaped(out, sql);
  // When any named value is present only the named ones are written, and positional values are
  // left out.
  if (params.named().empty()) {
    out += "\tP";
    for (const Value& value : params.positional()) {
      out += '\t';
      AppendValue(out, value);
    }
  } else {
    out += "\tN";
    for (const NamedValue& named : params.named()) {
      out += '\t';
      AppendEscaped(out, named.name);
      out += '\t';
      AppendValue(out, named.value);
    }
  }
  out += '\n';
  return out;
}

std::optional<StatementRecord> ParseStatementRecord(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t tab = line.find('\t', start);
    // When tab is npos, tab - start wraps to a huge count that substr clamps to the rest of the
    // line, so "a\tP" gives "a" and "P".
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  if (fields.size() < 2 || (fields[1] != "P" && fields[1] != "N")) {
    return std::nullopt;
  }
  StatementRecord record;
  auto sql = Unescaped(fields[0]);
  if (!sql) return std::nullopt;
  record.sql = std::move(*sql);
  if (fields[1] == "P") {
    for (std::size_t i = 2; i < fields.size(); ++i) {
      auto value = ValueOf(fields[i]);
      if (!value) return std::nullopt;
      record.params.Add(std::move(*value));
    }
    return record;
  }
  // Named fields come in name and value pairs after the two leading fields, so the count must be
  // even; "x\tN\ta" has three and is refused.
  if (fields.size() % 2 != 0) return std::nullopt;
  for (std::size_t i = 2; i < fields.size(); i += 2) {
    const auto name = Unescaped(fields[i]);
    auto value = ValueOf(fields[i + 1]);
    if (!name || name->empty() || !value) return std::nullopt;
    record.params.Set(*name, std::move(*value));
  }
  return record;
}

}  // namespace platform::db
