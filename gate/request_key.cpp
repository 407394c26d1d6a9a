#include "gate/request_key.h"

#include "platform/text/number_text.h"

namespace gate {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal digits of `text` as a number above 0.
std::optional<std::int64_t> PositiveDecimal(std::string_view text) {
  const std::optional<std::int64_t> value = platform::text::DigitsValue(text);
  if (!value || *value <= 0) return std::nullopt;
  return value;
}

}  // namespace

std::string FormatRequestKey(const RequestKey& key) {
  std::string text;
  text += static_cast<char>('0' + key.day / 10 % 10);
  text += static_cast<char>('0' + key.day % 10);
  if (key.by_gateway) text += 'G';
  text += std::to_string(key.number);
  return text;
}

std::optional<RequestKey> ParseRequestKey(std::string_view text) {
  std::string plain;
  for (const char c : text) {
    if (c != ':') plain += c;
  }
  if (plain.size() < 3 || !IsDigit(plain[0]) || !IsDigit(plain[1])) {
    return std::nullopt;
  }
  RequestKey key;
  key.day = (plain[0] - '0') * 10 + (plain[1] - '0');
  if (key.day > 31) return std::nullopt;
  std::string_view number = std::string_view(plain).substr(2);
  key.by_gateway = number.front() == 'G';
  // The gateway gives its numbers with the day it gave them, always.
  if (key.by_gateway && key.day == 0) return std::nullopt;
  if (key.by_gateway) number.remove_prefix(1);
  const std::optional<std::int64_t> value = PositiveDecimal(number);
  if (!value) return std::nullopt;
  key.number = *value;
  return key;
}

std::optional<std::int64_t> RunningNumberOf(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // Zeros in front are the handheld's padding, not part of the number.
  while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
  return PositiveDecimal(text);
}

}  // namespace gate
