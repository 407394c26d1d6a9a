/*
 * Formats doubles as text and parses decimal texts, using snprintf and std::from_chars. FloatToStr
 * rewrites only the exponent of "%.15g" output. FormatFloatFixed takes the 15 significant digits
 * from "%.14e" and rounds them itself, so rounding follows the decimal digits rather than the
 * binary value. The parsers trim blanks first, and StrToFloatDefault checks its own grammar before
 * from_chars, so forms like "inf" or "nan" fall back.
 */
#include "platform/text/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/text/trim.h"

namespace platform::text {
namespace {

std::string NonFinite(double value) {
  if (std::isnan(value)) return "NAN";
  return value < 0 ? "-INF" : "INF";
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// True when `text` is [sign] digits [. digits] [E [sign] digits] with at least
// one digit in the mantissa.
bool IsDecimalNumber(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  // A mantissa digit is required, so "", "+" and "." fail while ".5" and "5." pass.
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < text.size() && IsDigit(text[i])) ++i, ++exponent_digits;
    // An E with no digits after it, as in "1e", makes the whole text invalid.
    if (exponent_digits == 0) return false;
  }
  // Any byte left over, such as a newline or a second '.', fails the check.
  return i == text.size();
}

}  // namespace

std::string FloatToStr(double value) {
  if (!std::isfinite(value)) return NonFinite(value);
  // Catches -0.0 too, which "%.15g" would print as "-0".
  if (value == 0) return "0";
  // %.15g already picks the form Delphi picks (scientific below 1E-4 or from
  // 1E15) and drops trailing zeros; only the exponent is written differently.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  std::string text(buffer);
  const std::size_t e = text.find('e');
  if (e == std::string::npos) return text;
  std::string exponent = text.substr(e + 1);  // "+15", "-05"
  const bool negative = exponent[0] == '-';
  exponent.erase(0, 1);
  // Drops leading zeros; the cap at size() - 1 keeps one '0' if every digit is zero.
  exponent.erase(
      0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
  // "1.5e-05" becomes "1.5E-5" and "1e+15" becomes "1E15".
  return text.substr(0, e) + "E" + (negative ? "-" : "") + exponent;
}

std::string FormatFloatFixed(double value, int decimals) {
  if (!std::isfinite(value)) return NonFinite(value);
  decimals = std::clamp(decimals, 0, 15);
  // The value's 15 significant digits and decimal exponent.
  char buffer[64];
  // One digit before the point and 14 after make 15 significant digits; fabs keeps the sign out
  // until the end.
  std::snprintf(buffer, sizeof buffer, "%.14e", std::fabs(value));
  std::string digits;
  const char* p = buffer;
  for (; *p != 'e'; ++p) {
    if (IsDigit(*p)) digits += *p;
  }
  // digits = d1 d2 ... d15; the value is 0.d1d2... times 10^point.
  long point = std::strtol(p + 1, nullptr, 10) + 1;
  if (digits.find_first_not_of('0') == std::string::npos) point = 1;
  // For 1.525 at 2 decimals: digits "152500000000000", point 1, keep 3; the digit at index 3 is
  // '5', so "152" rounds to "153" and lays out as "1.53".
  const long keep = point + decimals;  // significant digits that stay
  // The value lies wholly below the last decimal's rounding position, so every digit reads '0'.
  if (keep < 0) {
    digits.clear();
  } else if (keep < static_cast<long>(digits.size())) {
    const bool round_up = digits[static_cast<std::size_t>(keep)] >= '5';
    digits.resize(static_cast<std::size_t>(keep));
    if (round_up) {  // half away from zero on the decimal digits
      std::size_t i = digits.size();
      while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
      // Every kept digit was 9, or none was kept: a 1 is prepended and the point moves right.
      // 9.995 at 2 decimals turns "999" into "1000" with point 2, giving "10.00"; 0.005 keeps no
      // digit and becomes "1" at point -1, giving "0.01".
      if (i == 0) {
        digits.insert(digits.begin(), '1');
        ++point;
      } else {
        ++digits[i - 1];
      }
    }
  }
  // Lay the digits out around the decimal point.
  const auto digit_at = [&](long index) {  // index 0 = first digit
    return index >= 0 && index < static_cast<long>(digits.size())
               ? digits[static_cast<std::size_t>(index)]
               : '0';
  };
  std::string out;
  // No integer digit, so a single 0 stands before the point.
  if (point <= 0) {
    out = "0";
  } else {
    for (long i = 0; i < point; ++i) out += digit_at(i);
  }
  if (decimals > 0) {
    out += '.';
    for (long i = 0; i < decimals; ++i) out += digit_at(point + i);
  }
  // A result of only zeros drops the sign, so -0.004 gives "0.00".
  const bool zero = out.find_first_not_of("0.") == std::string::npos;
  if (value < 0 && !zero) out.insert(out.begin(), '-');
  return out;
}

double StrToFloatDefault(std::string_view text, double fallback) {
  text = TrimSpaces(text);
  if (!IsDecimalNumber(text)) return fallback;
  // from_chars does not accept a leading '+', so it is removed only after the grammar check has
  // refused "+-1".
  if (text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  // Out-of-range text such as "1e999" reports an error; either that or a non-finite value returns
  // the fallback.
  if (error != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value)) {
    return fallback;
  }
  return value;
}

std::optional<int> StrToIntOptional(std::string_view text) {
  text = TrimSpaces(text);
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // Without this, removing the '+' would let "+-1" parse as -1.
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  int value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  // Leftover characters, as in "12a" or "1.0", leave `end` short; values outside int report an
  // error.
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

int StrToIntDefault(std::string_view text, int fallback) {
  return StrToIntOptional(text).value_or(fallback);
}

std::optional<std::int64_t> DigitsValue(std::string_view text) {
  // Eighteen digits cannot overflow int64 in value * 10 + digit, so no range check is needed.
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace platform::text
