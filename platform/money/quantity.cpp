/*
 * Parses and formats Quantity through the same 1/10000 text helpers as Money, and multiplies or
 * divides Money by quantities, percents and ratios. MulDivRounded does each of these in 128 bits
 * with half-away-from-zero rounding. Checked turns an out-of-range result into
 * std::overflow_error, and a zero divisor is refused first with std::domain_error.
 */
#include "platform/money/quantity.h"

#include <optional>
#include <stdexcept>

#include "platform/money/money_internal.h"

namespace platform::money {
namespace {

// `what` names the operation in the error message.
Money Checked(std::optional<std::int64_t> units, const char* what) {
  if (!units) throw std::overflow_error(std::string(what) + " overflows money");
  return Money::FromUnits(*units);
}

}  // namespace

std::optional<Quantity> ParseQuantity(std::string_view text) {
  const std::optional<std::int64_t> units = internal::ParseUnits(text);
  if (!units) return std::nullopt;
  return Quantity::FromUnits(*units);
}

std::string FormatQuantity(Quantity quantity) {
  return internal::ShortestText(quantity.units());
}

Money MulQuantity(Money price, Quantity quantity) {
  // Both operands are scaled by 10000, so one scale is divided out: 123500 * 5000 / 10000 = 61750.
  return Checked(internal::MulDivRounded(price.units(), quantity.units(),
                                         Quantity::kUnitsPerOne),
                 "price x quantity");
}

Money MulPercent(Money amount, Quantity percent) {
  // The percent is scaled and also per hundred: 100 yuan x 85 % is 1000000 * 850000 / 1000000 =
  // 850000 units.
  return Checked(internal::MulDivRounded(amount.units(), percent.units(),
                                         100 * Quantity::kUnitsPerOne),
                 "amount x percent");
}

Money MulDiv(Money amount, std::int64_t numerator, std::int64_t denominator) {
  // Checked before the call because MulDivRounded requires a non-zero divisor.
  if (denominator == 0) throw std::domain_error("money divided by zero");
  return Checked(
      internal::MulDivRounded(amount.units(), numerator, denominator),
      "amount x ratio");
}

Money DivQuantity(Money amount, Quantity quantity) {
  if (quantity.IsZero())
    throw std::domain_error("money divided by zero quantity");
  // The amount is multiplied by 10000 before dividing by the scaled quantity: 61750 * 10000 / 5000
  // = 123500.
  return Checked(internal::MulDivRounded(amount.units(), Quantity::kUnitsPerOne,
                                         quantity.units()),
                 "amount / quantity");
}

}  // namespace platform::money
