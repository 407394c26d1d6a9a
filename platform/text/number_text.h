// Number texts in the original's forms: the shortest decimal text of a double
// (Delphi FloatToStr), a fixed number of decimals ("%.2f"), and parsing with a
// default. '.' is the decimal separator; no thousands separators. Money has its
// own forms in platform/money/money_text.h. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::text {

// Shortest text of `value` at 15 significant digits, as Delphi's FloatToStr:
// "0.1", "3", "-2.5", "123456789012345"; scientific when the decimal exponent
// is 15 or more or below -4: "1E15", "0.0001", "1.5E-5". "NAN", "INF", "-INF".
std::string FloatToStr(double value);

// `value` with exactly `decimals` decimals (0-15; others are clamped), as
// "%.2f" in the original's texts, but rounding half away from zero on the
// value's 15-significant-digit decimal form, so 1.525 gives "1.53" and 2.675
// gives "2.68". Never "-0.00". Non-finite values give "NAN", "INF", "-INF".
std::string FormatFloatFixed(double value, int decimals = 2);

// `text` as a decimal number: optional blanks around, optional sign, digits
// with at most one '.', optional exponent (E or e, optional sign, digits).
// `fallback` for anything else (empty, "1,5", "abc", "inf", out of range).
double StrToFloatDefault(std::string_view text, double fallback);

// `text` as a 32-bit integer: optional blanks around, optional sign, decimal
// digits. nullopt for anything else or outside the 32-bit range.
std::optional<int> StrToIntOptional(std::string_view text);
// As StrToIntOptional, `fallback` where that gives nullopt.
int StrToIntDefault(std::string_view text, int fallback);

// `text` of decimal digits only (1 to 18 of them: no sign, no blanks) as a
// number; nullopt for anything else.
std::optional<std::int64_t> DigitsValue(std::string_view text);

}  // namespace platform::text
