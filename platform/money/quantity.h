// Quantity: a fixed-point decimal number in 1/10000, for dish quantities
// (0.5 kg), rates and percentages that multiply money. Never a double. Value
// type; any thread.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/money/money.h"

namespace platform::money {

class Quantity {
 public:
  static constexpr std::int64_t kUnitsPerOne = 10000;

  constexpr Quantity() = default;
  static constexpr Quantity FromUnits(std::int64_t units) {
    return Quantity(units);
  }
  static constexpr Quantity FromInteger(std::int64_t whole) {
    return Quantity(whole * kUnitsPerOne);
  }

  constexpr std::int64_t units() const { return units_; }
  constexpr bool IsZero() const { return units_ == 0; }

  constexpr Quantity operator-() const { return Quantity(-units_); }
  constexpr Quantity operator+(Quantity other) const {
    return Quantity(units_ + other.units_);
  }
  constexpr Quantity operator-(Quantity other) const {
    return Quantity(units_ - other.units_);
  }
  constexpr Quantity& operator+=(Quantity other) {
    units_ += other.units_;
    return *this;
  }
  constexpr Quantity& operator-=(Quantity other) {
    units_ -= other.units_;
    return *this;
  }

  constexpr auto operator<=>(const Quantity&) const = default;

 private:
  constexpr explicit Quantity(std::int64_t units) : units_(units) {}
  std::int64_t units_ = 0;
};

// Parses a decimal text as ParseMoney does ("0.5", "-2", "85"): at most 4
// decimals kept, further digits rounded half away from zero. Returns nullopt
// for garbage or overflow.
[[nodiscard]] std::optional<Quantity> ParseQuantity(std::string_view text);

// The shortest decimal text, as FormatMoney: 0.5 -> "0.5", 2 -> "2".
std::string FormatQuantity(Quantity quantity);

// price x quantity, rounded half away from zero to 1/10000 yuan
// (12.35 x 0.5 = 6.175). Throws std::overflow_error if it does not fit.
Money MulQuantity(Money price, Quantity quantity);

// amount x percent / 100, rounded half away from zero to 1/10000 yuan
// (a discount rate 85 gives 85 % of the amount). Throws std::overflow_error.
Money MulPercent(Money amount, Quantity percent);

// amount x numerator / denominator, rounded half away from zero to 1/10000
// yuan; 128-bit intermediate. Throws std::domain_error for a zero
// denominator, std::overflow_error if the result does not fit.
Money MulDiv(Money amount, std::int64_t numerator, std::int64_t denominator);

// amount / quantity (a unit price from a line total), half away from zero.
// Throws std::domain_error for a zero quantity, std::overflow_error.
Money DivQuantity(Money amount, Quantity quantity);

}  // namespace platform::money
