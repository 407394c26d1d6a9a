// Text forms of Money: parsing decimal yuan texts from outside and the three
// display forms the system uses. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/money/money.h"

namespace platform::money {

// Parses a decimal yuan text: optional blanks, an optional sign ('+' or '-'),
// digits with at most one '.', optional blanks ("12", "-0.29", ".5", "3.").
// Digits past the fourth decimal are rounded half away from zero. Returns
// nullopt for an empty text, garbage, an exponent, a thousands separator or
// an amount that does not fit in Money.
[[nodiscard]] std::optional<Money> ParseMoney(std::string_view text);

// Two decimals, half away from zero: 1.525 -> "1.53", -1.525 -> "-1.53".
// An amount that rounds to zero is "0.00" (never "-0.00").
std::string FormatMoney2(Money amount);

// The shortest decimal text of the amount, as Delphi's FloatToStr writes it
// (at most 15 significant digits): 12.5 -> "12.5", 100 -> "100", 0.29 ->
// "0.29".
std::string FormatMoney(Money amount);

// Exactly `decimals` decimals (0 or more; beyond 4 the extra digits are
// zeros), half away from zero; no "-" when the text shows zero.
std::string FormatMoneyFixed(Money amount, int decimals);

}  // namespace platform::money
