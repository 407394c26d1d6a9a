// Money: fixed-point amount, a 64-bit integer in 1/10000 yuan. Every module
// keeps money in this type; text forms are in money_text.h. Value type; any
// thread.
#pragma once

#include <compare>
#include <cstdint>
#include <stdexcept>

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
  constexpr Money operator+(Money other) const {
    return Money(units_ + other.units_);
  }
  constexpr Money operator-(Money other) const {
    return Money(units_ - other.units_);
  }
  constexpr Money& operator+=(Money other) {
    units_ += other.units_;
    return *this;
  }
  constexpr Money& operator-=(Money other) {
    units_ -= other.units_;
    return *this;
  }
  // Scaling by a whole count (quantity of whole items).
  constexpr Money operator*(std::int64_t count) const {
    return Money(units_ * count);
  }

  constexpr auto operator<=>(const Money&) const = default;

  // The amount without its sign.
  constexpr Money Abs() const { return Money(units_ < 0 ? -units_ : units_); }

  // Rounded to `decimals` decimals of a yuan (0-4), half away from zero:
  // 1.525 -> 1.53, -1.525 -> -1.53.
  constexpr Money RoundedTo(int decimals) const {
    const std::int64_t step = StepOf(decimals);
    const std::int64_t magnitude = units_ < 0 ? -units_ : units_;
    const std::int64_t rounded = (magnitude + step / 2) / step * step;
    return Money(units_ < 0 ? -rounded : rounded);
  }
  // Cut to `decimals` decimals of a yuan (0-4), toward zero: 1.529 -> 1.52.
  constexpr Money TruncatedTo(int decimals) const {
    const std::int64_t step = StepOf(decimals);
    return Money(units_ / step * step);
  }

  // Shares of a split into `parts` equal parts (parts > 0): `each` is cut
  // toward zero to whole units, `remainder` = amount - each * parts has the
  // amount's sign and is smaller than `parts` units.
  struct Split;
  constexpr Split SplitInto(std::int64_t parts) const;

 private:
  constexpr explicit Money(std::int64_t units) : units_(units) {}
  static constexpr std::int64_t StepOf(int decimals) {
    if (decimals < 0 || decimals > 4) {
      throw std::invalid_argument("money decimals must be 0-4");
    }
    std::int64_t step = 1;
    for (int i = decimals; i < 4; ++i) step *= 10;
    return step;
  }
  std::int64_t units_ = 0;
};

struct Money::Split {
  Money each;
  Money remainder;
};

constexpr Money::Split Money::SplitInto(std::int64_t parts) const {
  if (parts <= 0) throw std::invalid_argument("money split needs parts > 0");
  return Split{Money(units_ / parts), Money(units_ % parts)};
}

}  // namespace platform::money
