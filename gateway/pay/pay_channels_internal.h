// The channels' makers and the JSON writer they share (this folder only).
#pragma once

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "gateway/pay/pay_channel.h"
#include "gateway/pay/pay_json.h"

namespace gateway::pay {

class TfrmCashMain;

std::unique_ptr<PayChannel> MakeAlipayChannel(TfrmCashMain& engine);
std::unique_ptr<PayChannel> MakeWxRelayChannel(TfrmCashMain& engine);
std::unique_ptr<PayChannel> MakeLcswChannel(TfrmCashMain& engine);
std::unique_ptr<PayChannel> MakeDc78Channel(TfrmCashMain& engine);
std::unique_ptr<PayChannel> MakeBankFrontChannel(TfrmCashMain& engine);
// Loads and starts "CashBar_RTM.dll" from AppDir when it is there.
std::unique_ptr<PayChannel> MakeCashBarChannel(TfrmCashMain& engine);

// Compact JSON with every non-ASCII character as a \u escape.
std::string AsciiJson(const nlohmann::json& value);

// The [CODEPAY] entry of `code` that this charge starts from (empty when
// attended or there is none; a payment past its life counts as none).
// nullopt, with ResultMsg set, when nothing may be sent for the code: its
// charge was answered as failed (`paying_text`), or it was charged for
// another bill (another bill reference or amount), which no try for this
// bill may report as paid.
std::optional<std::string> ResumableEntry(TfrmCashMain& engine,
                                          const std::string& code,
                                          const std::string& paying_text);

// As ResumableEntry, for a platform that is asked by its own order id only;
// nullopt also when the code's outcome is not known (`unknown_text`, then
// `number_label` and our order number: only the platform's records tell).
std::optional<std::string> ChargeableEntry(TfrmCashMain& engine,
                                           const std::string& code,
                                           const std::string& paying_text,
                                           std::string_view unknown_text,
                                           std::string_view number_label);

// Whether the guest of a payment of `engine`, confirming since `since`, has
// had `polling` (as long as the channel polls an attended payment) by now:
// the payment's close step is due.
bool WaitedFor(const TfrmCashMain& engine,
               std::chrono::system_clock::time_point since,
               std::chrono::milliseconds polling);

}  // namespace gateway::pay
