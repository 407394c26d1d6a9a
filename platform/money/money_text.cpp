/*
 * Converts between decimal text and integers counted in 1/10000, the shared scale of Money and
 * Quantity. ParseUnits trims blanks, reads a sign, whole digits, four decimals and one rounding
 * digit into a 128-bit value, then range-checks it. FixedText rounds the magnitude to the asked
 * decimals with RoundedSteps, writes the digits with DigitsOf and inserts the point. ShortestText
 * picks the decimals that keep at most 15 significant digits, then strips trailing zeros.
 * MulDivRounded multiplies and divides in 128 bits, and the public Parse and Format functions wrap
 * these helpers.
 */
#include "platform/money/money_text.h"

#include <cstdint>
#include <limits>
#include <string>

#include "platform/money/money_internal.h"

namespace platform::money {
namespace internal {
namespace {

constexpr int kScaleDigits = 4;
using Wide = __int128;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Magnitude digits of |units| / 10000 rounded half away from zero to
// `decimals` decimals, as the integer count of 10^-decimals steps.
unsigned __int128 RoundedSteps(std::int64_t units, int decimals) {
  // Negating in 128 bits lets the int64 minimum have its magnitude, which would overflow in 64
  // bits.
  unsigned __int128 magnitude =
      units < 0 ? static_cast<unsigned __int128>(-static_cast<Wide>(units))
                : static_cast<unsigned __int128>(units);
  if (decimals >= kScaleDigits) return magnitude;
  unsigned __int128 step = 1;
  for (int i = decimals; i < kScaleDigits; ++i) step *= 10;
  // Half away from zero on the magnitude: 15250 at 2 decimals uses step 100, giving (15250 + 50) /
  // 100 = 153 steps.
  return (magnitude + step / 2) / step;
}

std::string DigitsOf(unsigned __int128 value) {
  std::string digits;
  // The do-while writes "0" for a zero value.
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + value % 10));
    value /= 10;
  } while (value != 0);
  return digits;
}

}  // namespace

std::optional<std::int64_t> ParseUnits(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  // Blanks are trimmed only at the ends; an inner blank, as in "1 2", is left for the leftover
  // check to refuse.
  text = text.substr(begin, end - begin);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // Whole part, then up to four decimals, then a rounding digit; the rest of
  // the decimals only have to be digits.
  Wide value = 0;
  std::size_t digits = 0;
  std::size_t pos = 0;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
    value = value * 10 + (text[pos] - '0');
    ++digits;
    // The whole part is checked digit by digit, so the 128-bit value cannot overflow before the
    // later scaling by up to 10000.
    if (value > std::numeric_limits<std::int64_t>::max()) return std::nullopt;
  }
  int decimals = 0;
  bool round_up = false;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
      ++digits;
      // For "1.23455", value becomes 12345 and the fifth decimal '5' sets round_up; any digits
      // after it are read only to check that they are digits.
      if (decimals < kScaleDigits) {
        value = value * 10 + (text[pos] - '0');
        ++decimals;
      } else if (decimals == kScaleDigits) {
        round_up = text[pos] >= '5';
        ++decimals;
      }
    }
  }
  // Refuses leftovers ("12a", "1.2.3") and texts with no digit at all ("", "-", ".").
  if (pos != text.size() || digits == 0) return std::nullopt;
  // Scales to four decimals: "7." becomes 70000 and ".5" becomes 5000.
  for (int i = decimals; i < kScaleDigits; ++i) value *= 10;
  // The rounding step is added to the magnitude before the sign, so "-1.23455" gives -12346.
  if (round_up) ++value;
  if (negative) value = -value;
  // The range is checked after the sign, so "-922337203685477.5808" is accepted while its positive
  // form is refused.
  if (value > std::numeric_limits<std::int64_t>::max() ||
      value < std::numeric_limits<std::int64_t>::min()) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(value);
}

std::string FixedText(std::int64_t units, int decimals) {
  if (decimals < 0) decimals = 0;
  // Only four decimals carry real digits; the zeros for any further decimals are appended at the
  // end.
  const int kept = decimals < kScaleDigits ? decimals : kScaleDigits;
  const unsigned __int128 steps = RoundedSteps(units, kept);
  std::string digits = DigitsOf(steps);
  if (kept > 0) {
    // Pads with leading zeros so that a whole digit stays: 5 steps at 2 decimals becomes "005",
    // then "0.05".
    if (digits.size() <= static_cast<std::size_t>(kept)) {
      digits.insert(0, static_cast<std::size_t>(kept) + 1 - digits.size(), '0');
    }
    digits.insert(digits.size() - static_cast<std::size_t>(kept), ".");
  }
  digits.append(static_cast<std::size_t>(decimals - kept), '0');
  // The sign is written only when some step remains, so -49 units at 2 decimals shows "0.00".
  return (units < 0 && steps != 0 ? "-" : "") + digits;
}

std::string ShortestText(std::int64_t units) {
  // FloatToStr keeps 15 significant digits: round the decimals away until the
  // whole and decimal digits fit in 15.
  const unsigned __int128 magnitude = RoundedSteps(units, kScaleDigits);
  const std::size_t whole_digits = DigitsOf(magnitude / 10000).size();
  int decimals = kScaleDigits;
  // For 123456789012345678 units, the whole part has 14 digits, so one decimal is kept:
  // "12345678901234.6".
  if (whole_digits + kScaleDigits > 15) {
    decimals = whole_digits >= 15 ? 0 : static_cast<int>(15 - whole_digits);
  }
  std::string text = FixedText(units, decimals);
  // Zeros are stripped only after a point, so "100" keeps its zeros.
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  if (text == "-0") text = "0";
  return text;
}

std::optional<std::int64_t> MulDivRounded(std::int64_t a, std::int64_t b,
                                          std::int64_t c) {
  Wide product = static_cast<Wide>(a) * b;
  Wide divisor = c;
  // The divisor's sign is moved into the product so that rounding works on a positive divisor: 1 *
  // 1 / -2 gives (1 + 1) / 2 = 1, then -1.
  if (divisor < 0) {
    divisor = -divisor;
    product = -product;
  }
  const bool negative = product < 0;
  const Wide magnitude = negative ? -product : product;
  Wide quotient = (magnitude + divisor / 2) / divisor;
  if (negative) quotient = -quotient;
  // Returns nullopt when the quotient does not fit in int64, which the callers turn into their own
  // failure.
  if (quotient > std::numeric_limits<std::int64_t>::max() ||
      quotient < std::numeric_limits<std::int64_t>::min()) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(quotient);
}

}  // namespace internal

std::optional<Money> ParseMoney(std::string_view text) {
  const std::optional<std::int64_t> units = internal::ParseUnits(text);
  if (!units) return std::nullopt;
  return Money::FromUnits(*units);
}

std::string FormatMoney2(Money amount) {
  return internal::FixedText(amount.units(), 2);
}

std::string FormatMoney(Money amount) {
  return internal::ShortestText(amount.units());
}

std::string FormatMoneyFixed(Money amount, int decimals) {
  return internal::FixedText(amount.units(), decimals);
}

}  // namespace platform::money
