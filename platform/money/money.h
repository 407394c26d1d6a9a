// Money: fixed-point amount, a 64-bit integer in 1/10000 yuan. Every module
// keeps money in this type; text forms are in money_text.h. Value type; any thread.
#pragma once

#include <compare>
#include <cstdint>

namespace platform::money {

class Money {
 public:
  static constexpr std::int64_t kUnitsPerYuan = 10000;

  constexpr Money() = default;
  static constexpr Money FromUnits(std::int64_t units) { return Money(units); }
  static constexpr Money FromYuan(std::int64_t yuan) {
    return Money(yuan * kUnitsPerYuan);
  }
  static constexpr Money FromFen(std::int64_t fen) { return Money(fen * 100); }

  constexpr std::int64_t units() const { return units_; }
  constexpr bool IsZero() const { return units_ == 0; }

  constexpr Money operator-() const { return Money(-units_); }
  constexpr Money operator+(Money other) const { return Money(units_ + other.units_); }
  constexpr Money operator-(Money other) const { return Money(units_ - other.units_); }
  constexpr Money& operator+=(Money other) { units_ += other.units_; return *this; }
  constexpr Money& operator-=(Money other) { units_ -= other.units_; return *this; }
  // Scaling by a whole count (quantity of whole items).
  constexpr Money operator*(std::int64_t count) const { return Money(units_ * count); }

  constexpr auto operator<=>(const Money&) const = default;

 private:
  constexpr explicit Money(std::int64_t units) : units_(units) {}
  std::int64_t units_ = 0;
};

}  // namespace platform::money
