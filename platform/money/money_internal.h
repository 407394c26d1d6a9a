// Decimal text helpers shared by money_text.cpp and quantity.cpp: both types
// are 64-bit integers in 1/10000. Not for use outside platform/money.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::money::internal {

// Parses a decimal text into 1/10000 units (see ParseMoney).
std::optional<std::int64_t> ParseUnits(std::string_view text);

// Shortest decimal text of `units` / 10000, at most 15 significant digits.
std::string ShortestText(std::int64_t units);

// `units` / 10000 with exactly `decimals` decimals, half away from zero.
std::string FixedText(std::int64_t units, int decimals);

// a * b / c rounded half away from zero; nullopt on overflow. c != 0.
std::optional<std::int64_t> MulDivRounded(std::int64_t a, std::int64_t b,
                                          std::int64_t c);

}  // namespace platform::money::internal
