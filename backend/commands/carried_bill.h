// What the answers to a handheld carry of a bill is never cut: the gateway
// reads the amounts of a bill query's summary line ("合计%.2f", ",应收%.2f")
// from at most gate::kAnswerAmountChars characters, so a command that would
// leave a bill beyond them is refused, as an order is. Text is UTF-8. Main
// thread (the caller's connection).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/db/connection.h"
#include "platform/money/money.h"

namespace backend {

// Whether `amount`, as "%.2f", fits the summary line's amounts.
bool FitsAnswerAmount(platform::money::Money amount);

// Throws platform::core::Refusal "<what> <label> <value> 超出 <width>
// 位,<action>." ("A001 账单合计 120000.00 超出 8 位,不能并台.").
[[noreturn]] void RefuseWidth(std::string_view what, std::string_view label,
                              std::string_view value, int width,
                              std::string_view action);

// A command leaves the bill of `desk` with lines of `total` (`before` when
// it had those): refuses "<desk> 账单合计 ... 超出 8 位,<action>." unless the
// total fits, and "<desk> 应收 ..." unless the amount due fits as a
// collection rounds it, by the precision mode the database holds now (a
// setting changed since the start included). A command that lowers the
// total is never refused: it is the way back to a bill that fits. Throws
// DbError when the precision cannot be read.
void CheckCarriedBill(platform::db::Connection& conn, std::string_view desk,
                      platform::money::Money total, std::string_view action,
                      std::optional<platform::money::Money> before = {});

}  // namespace backend
