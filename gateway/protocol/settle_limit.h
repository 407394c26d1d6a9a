// The largest bill a handheld settles: the settlement's amount field (ZFJZ
// head, "amount", 7 columns) carries 9999.99 at most with its fen. A larger
// bill is settled, and paid, at the counter, so the handheld neither settles
// nor charges it. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/money/money.h"

namespace gateway::protocol {

// The refusal of `amount`, named `label` ("结账金额"), when a handheld cannot
// settle a bill of it: "结账金额 12345.67 超过 9999.99,请到收银台结账.";
// nullopt when it can, and for a negative amount (its callers refuse those
// in their own words).
std::optional<std::string> CounterOnlyRefusal(std::string_view label,
                                              platform::money::Money amount);

}  // namespace gateway::protocol
