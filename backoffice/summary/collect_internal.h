// The two-decimal steps of the collection's money, shared by the files of
// this folder: each rounds as the original's "%.2f" did, but on exact money
// (half away from zero). Pure; any thread.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "platform/money/money.h"
#include "platform/money/quantity.h"
#include "platform/money/rounded_division.h"

namespace backoffice::summary::internal {

// The discount money of `amount` at `rate_paid` percent paid:
// amount x (100 - rate) / 100, to the fen.
inline platform::money::Money DiscountOf(platform::money::Money amount,
                                         std::int64_t rate_paid) {
  return platform::money::MulDiv(amount, 100 - rate_paid, 100).RoundedTo(2);
}

// A whole yuan as the integer part of (amount + 0.5).
inline platform::money::Money WholeYuanOf(platform::money::Money amount) {
  constexpr std::int64_t kYuan = platform::money::Money::kUnitsPerYuan;
  return platform::money::Money::FromUnits((amount.units() + kYuan / 2) /
                                           kYuan * kYuan);
}

// numerator / denominator to 0.01, half away from zero, as a factor
// (denominator != 0).
inline platform::money::Quantity RatioOf(platform::money::Money numerator,
                                         platform::money::Money denominator) {
  if (denominator.IsZero()) throw std::domain_error("ratio of zero");
  const std::int64_t hundredths = platform::money::DivideRounded(
      static_cast<__int128>(numerator.units()) * 100, denominator.units());
  if (hundredths > INT64_MAX / 100 || hundredths < -(INT64_MAX / 100)) {
    throw std::overflow_error("ratio overflow");
  }
  return platform::money::Quantity::FromUnits(hundredths * 100);
}

// amount x factor, to the fen.
inline platform::money::Money TimesRatio(platform::money::Money amount,
                                         platform::money::Quantity factor) {
  return platform::money::MulQuantity(amount, factor).RoundedTo(2);
}

// `amount` / `parts` to the fen, half away from zero (parts > 0).
inline platform::money::Money EqualShareOf(platform::money::Money amount,
                                           std::int64_t parts) {
  if (parts <= 0) throw std::domain_error("share of no parts");
  const __int128 den = static_cast<__int128>(parts) * 100;
  const __int128 num = amount.units();
  const __int128 magnitude = num < 0 ? -num : num;
  const __int128 fen = (2 * magnitude + den) / (2 * den);
  return platform::money::Money::FromFen(
      static_cast<std::int64_t>(num < 0 ? -fen : fen));
}

}  // namespace backoffice::summary::internal
