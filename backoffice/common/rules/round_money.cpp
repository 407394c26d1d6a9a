/*
 * Rounds an amount by a precision mode in integer units. RoundMoney splits off the sign, and
 * RoundMagnitude rounds the magnitude: mode 1 works on the exact value, while modes 0 and 2 to 5
 * work on the amount first rounded half up to the fen.
 */
#include "backoffice/common/rules/round_money.h"

#include <cstdint>

namespace backoffice::common {

using platform::money::Money;

namespace {

constexpr std::int64_t kUnitsPerFen = 100;
constexpr std::int64_t kUnitsPerJiao = 1000;
constexpr std::int64_t kUnitsPerYuan = Money::kUnitsPerYuan;

// The rounding of a magnitude (units >= 0), in units.
std::int64_t RoundMagnitude(int mode, std::int64_t units) {
  if (mode == 1)
    return (units + kUnitsPerYuan / 2) / kUnitsPerYuan * kUnitsPerYuan;
  // Modes outside 0 to 5, including 6 and 7, return the amount unchanged.
  if (mode < 0 || mode > 5) return units;
  if (units % kUnitsPerYuan == 0) return units;  // no decimals: as it is
  // The two-decimal text of the original: cents, half up.
  const std::int64_t fen = (units + kUnitsPerFen / 2) / kUnitsPerFen;
  const std::int64_t jiao = fen / 10;
  const std::int64_t last_digit = fen % 10;
  const std::int64_t yuan = fen / 100;
  const bool any_decimals = fen % 100 != 0;
  switch (mode) {
    case 0:
      // For 12.345: fen is 1235, jiao 123 and the last digit 5, giving 124 jiao, which is 12.4.
      return (jiao + (last_digit >= 5 ? 1 : 0)) * kUnitsPerJiao;
    case 2:
      return jiao * kUnitsPerJiao;
    case 3:
      return yuan * kUnitsPerYuan;
    case 4:
      return (jiao + (last_digit != 0 ? 1 : 0)) * kUnitsPerJiao;
    case 5:
      return (yuan + (any_decimals ? 1 : 0)) * kUnitsPerYuan;
    default:
      return units;
  }
}

}  // namespace

Money RoundMoney(int mode, Money amount) {
  const std::int64_t units = amount.units();
  // Negates the rounded magnitude; -0.04 in mode 0 rounds to an integer 0, which carries no sign.
  if (units < 0) return Money::FromUnits(-RoundMagnitude(mode, -units));
  return Money::FromUnits(RoundMagnitude(mode, units));
}

}  // namespace backoffice::common
