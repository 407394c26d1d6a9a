/*
 * Splits one JSON object text into its top-level members by hand, keeping each value as a view of
 * its exact bytes. ReadJsonMemberSpans walks the object, StringEnd checks each string and its
 * escapes, and ValueEnd finds where a value stops. Member names are decoded by nlohmann::json.
 * OnlyMember then picks one name's value from the result.
 */
#include "gateway/pay/json_member_span.h"

#include <cctype>
#include <nlohmann/json.hpp>

namespace gateway::pay {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::size_t SkipBlanks(std::string_view text, std::size_t at) {
  while (at < text.size() && IsBlank(text[at])) ++at;
  return at;
}

// The end (one past the closing quote) of the string starting at `at`.
std::size_t StringEnd(std::string_view text, std::size_t at) {
  if (at >= text.size() || text[at] != '"') return kNone;
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"') return i + 1;
    // JSON requires bytes below 0x20 to be escaped inside a string, so a raw newline refuses the
    // whole string.
    if (c < 0x20) return kNone;
    if (c == '\\') {
      if (++i >= text.size()) return kNone;
      if (text[i] == 'u') {
        for (int digit = 0; digit < 4; ++digit) {
          if (++i >= text.size() ||
              !std::isxdigit(static_cast<unsigned char>(text[i]))) {
            return kNone;
          }
        }
      } else if (std::string_view("\"\\/bfnrt").find(text[i]) == kNone) {
        return kNone;
      }
    }
  }
  return kNone;
}

// The end of the value starting at `at`.
std::size_t ValueEnd(std::string_view text, std::size_t at) {
  if (at >= text.size()) return kNone;
  const char first = text[at];
  if (first == '"') return StringEnd(text, at);
  if (first == '{' || first == '[') {
    // Acts as a stack of open brackets, so each closer must match the last opener: "[1}" fails at
    // '}'.
    std::string open;  // the brackets still open
    std::size_t i = at;
    while (i < text.size()) {
      const char c = text[i];
      // Strings are skipped whole, so a bracket inside one, as in "}", is not counted.
      if (c == '"') {
        i = StringEnd(text, i);
        if (i == kNone) return kNone;
        continue;
      }
      if (c == '{' || c == '[') {
        open += c;
      } else if (c == '}' || c == ']') {
        if (open.empty() || open.back() != (c == '}' ? '{' : '[')) return kNone;
        open.pop_back();
        if (open.empty()) return i + 1;
      }
      ++i;
    }
    return kNone;
  }
  std::size_t i = at;
  while (i < text.size() && !IsBlank(text[i]) && text[i] != ',' &&
         text[i] != '}' && text[i] != ']') {
    const char c = text[i];
    // Scalars are only delimited, not checked: true, null and -1.5e3 pass, while a quote as in 'x'
    // returns kNone.
    const bool scalar = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                        c == '-' || c == '+' || c == '.' || c == 'E';
    if (!scalar) return kNone;
    ++i;
  }
  return i == at ? kNone : i;
}

}  // namespace

std::optional<std::vector<JsonMemberSpan>> ReadJsonMemberSpans(
    std::string_view text) {
  std::vector<JsonMemberSpan> members;
  std::size_t at = SkipBlanks(text, 0);
  if (at >= text.size() || text[at] != '{') return std::nullopt;
  at = SkipBlanks(text, at + 1);
  // "{}" gives an empty vector, but only when nothing but blanks follows.
  if (at < text.size() && text[at] == '}') {
    return SkipBlanks(text, at + 1) == text.size()
               ? std::optional(std::move(members))
               : std::nullopt;
  }
  for (;;) {
    const std::size_t name_end = StringEnd(text, at);
    if (name_end == kNone) return std::nullopt;
    const nlohmann::json name =
        nlohmann::json::parse(text.substr(at, name_end - at), nullptr, false);
    if (!name.is_string()) return std::nullopt;
    at = SkipBlanks(text, name_end);
    if (at >= text.size() || text[at] != ':') return std::nullopt;
    at = SkipBlanks(text, at + 1);
    const std::size_t value_end = ValueEnd(text, at);
    if (value_end == kNone) return std::nullopt;
    members.push_back(
        {name.get<std::string>(), text.substr(at, value_end - at)});
    at = SkipBlanks(text, value_end);
    if (at >= text.size()) return std::nullopt;
    if (text[at] == '}') break;
    if (text[at] != ',') return std::nullopt;
    // A trailing comma fails on the next pass, because StringEnd finds '}' where a name's quote
    // must be.
    at = SkipBlanks(text, at + 1);
  }
  if (SkipBlanks(text, at + 1) != text.size()) return std::nullopt;
  return members;
}

std::optional<std::string_view> OnlyMember(
    const std::vector<JsonMemberSpan>& members, std::string_view name) {
  std::optional<std::string_view> found;
  for (const JsonMemberSpan& member : members) {
    if (member.name != name) continue;
    // A second match ends the search at once with nullopt.
    if (found) return std::nullopt;
    found = member.value;
  }
  return found;
}

}  // namespace gateway::pay
