// Scan-to-pay amounts: whole fen in a 32-bit integer inside the engine, yuan
// texts at its edges. Yuan texts are parsed as decimals (never through a
// double) and cut to whole fen; yuan texts are written from integers. Pure
// functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gateway::pay {

// The fen of a decimal yuan text, cut toward zero to whole fen: "12.345" is
// 1234, "0.019" is 1, "0.29" is 29, "-1.5" is -150. nullopt for a text that
// is no decimal number ("abc", "1e2", "") or outside the 32-bit range.
[[nodiscard]] std::optional<std::int32_t> YuanTextToFen(std::string_view text);

// `fen` as yuan without trailing zeros: 1250 is "12.5", 1 is "0.01", 100 is
// "1", 0 is "0".
std::string FenToYuanText(std::int64_t fen);

// A yuan text from a peer without trailing zeros ("12.50" is "12.5"); a text
// that is no decimal number stays as it is.
std::string ShortYuanText(std::string_view yuan);

// The discount of a payment: `amount_fen` less the paid yuan text, as yuan
// without trailing zeros ("优惠金额"). A paid text that is no number counts as
// 0; digits past the fen are kept (1000 fen less "9.495" is "0.505").
std::string DiscountYuanText(std::int32_t amount_fen,
                             std::string_view paid_yuan);

}  // namespace gateway::pay
