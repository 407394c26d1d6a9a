/*
 * Divides with rounding half away from zero by rounding the magnitude, then restoring the sign.
 */
#include "platform/money/rounded_division.h"

#include <limits>
#include <stdexcept>

namespace platform::money {

std::int64_t DivideRounded(__int128 numerator, __int128 denominator) {
  if (denominator == 0) throw std::domain_error("money divided by zero");
  if (denominator < 0) {
    numerator = -numerator;
    denominator = -denominator;
  }
  const __int128 magnitude = numerator < 0 ? -numerator : numerator;
  // Adding the divisor before doubling-division rounds the magnitude half up: 7/2 gives (14+2)/4 =
  // 4, and 5/3 gives (10+3)/6 = 2.
  const __int128 quotient = (2 * magnitude + denominator) / (2 * denominator);
  if (quotient > std::numeric_limits<std::int64_t>::max()) {
    throw std::overflow_error("money division overflow");
  }
  return static_cast<std::int64_t>(numerator < 0 ? -quotient : quotient);
}

}  // namespace platform::money
