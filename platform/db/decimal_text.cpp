/*
 * Converts between decimal texts and int64 counts of 1/10000. Parsing gathers the significant
 * digits and a base-ten exponent, then scales them by 10^4 in 128-bit arithmetic, rounding and
 * checking the int64 range before narrowing. Formatting splits the magnitude into whole units and
 * four fraction digits.
 */
#include "platform/db/decimal_text.h"

#include <limits>

namespace platform::db::internal {

std::optional<std::int64_t> ParseDecimalUnits(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // The value is digits x 10^exponent.
  std::string digits;
  long exponent = 0;
  bool any = false;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    // Leading zeros are dropped, so digits holds only significant figures; e.g. "0012.30" gives
    // digits "1230" and exponent -2.
    if (!(digits.empty() && text[i] == '0')) digits += text[i];
    any = true;
    ++i;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      if (!(digits.empty() && text[i] == '0')) digits += text[i];
      --exponent;
      any = true;
      ++i;
    }
  }
  // A lone sign, "." or "e5" has no digit and is rejected; "5." and ".5" are accepted.
  if (!any) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      exp_negative = text[i] == '-';
      ++i;
    }
    long e = 0;
    bool exp_any = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // Capping e keeps it from overflowing on a very long exponent; a capped positive exponent
      // fails the 19-digit bound below, and a capped negative one leaves every digit dropped, so
      // the result is 0.
      if (e < 100000) e = e * 10 + (text[i] - '0');
      exp_any = true;
      ++i;
    }
    if (!exp_any) return std::nullopt;
    exponent += exp_negative ? -e : e;
  }
  if (i != text.size()) return std::nullopt;
  // All-zero digits, e.g. "-0.000", give 0 without a sign.
  if (digits.empty()) return std::int64_t{0};
  // Scale to units: digits x 10^(exponent + 4).
  const long shift = exponent + 4;
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  unsigned __int128 magnitude = 0;
  bool round_up = false;
  // Example: "12.34" has digits "1234" and exponent -2, so shift is 2 and the result is 123400
  // units.
  if (shift >= 0) {
    if (static_cast<long>(digits.size()) + shift > 19) return std::nullopt;
    for (char c : digits) magnitude = magnitude * 10 + (c - '0');
    for (long k = 0; k < shift; ++k) magnitude *= 10;
  } else {
    const long keep = static_cast<long>(digits.size()) + shift;
    if (keep > 19) return std::nullopt;
    for (long k = 0; k < keep; ++k)
      magnitude = magnitude * 10 + (digits[k] - '0');
    // Half away from zero: the first dropped digit decides.
    if (keep >= 0) round_up = digits[keep] >= '5';
  }
  if (round_up) magnitude += 1;
  // The negative side holds one unit more than the positive side.
  const unsigned __int128 limit =
      static_cast<unsigned __int128>(kMax) + (negative ? 1 : 0);
  // The negative bound is one larger, so text for the smallest int64 is accepted.
  if (magnitude > limit) return std::nullopt;
  if (negative)
    return static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(magnitude));
  return static_cast<std::int64_t>(magnitude);
}

std::string FormatDecimalUnits(std::int64_t units) {
  const bool negative = units < 0;
  // Work on the unsigned magnitude so that the smallest int64 is fine too.
  unsigned long long magnitude =
      negative ? 0ULL - static_cast<unsigned long long>(units)
               : static_cast<unsigned long long>(units);
  // Example: 123 units gives fraction "123", padded to "0123", so the result is "0.0123"; -5000
  // gives "-0.5000".
  std::string fraction = std::to_string(magnitude % 10000);
  fraction.insert(0, 4 - fraction.size(), '0');
  return (negative ? "-" : "") + std::to_string(magnitude / 10000) + "." +
         fraction;
}

}  // namespace platform::db::internal
