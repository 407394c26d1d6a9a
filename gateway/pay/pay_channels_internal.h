// The channels' makers and the small JSON readers they share (this folder
// only).
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "gateway/pay/pay_channel.h"

namespace gateway::pay {

class TfrmCashMain;

std::unique_ptr<PayChannel> MakeAlipayChannel(TfrmCashMain& engine);
std::unique_ptr<PayChannel> MakeWxRelayChannel(TfrmCashMain& engine);
std::unique_ptr<PayChannel> MakeLcswChannel(TfrmCashMain& engine);
std::unique_ptr<PayChannel> MakeDc78Channel(TfrmCashMain& engine);
std::unique_ptr<PayChannel> MakeBankFrontChannel(TfrmCashMain& engine);
// Loads and starts "CashBar_RTM.dll" from AppDir when it is there.
std::unique_ptr<PayChannel> MakeCashBarChannel(TfrmCashMain& engine);

// The JSON object `text` holds; nullopt for anything else (not JSON, cut
// short, an array, a number).
std::optional<nlohmann::json> ParseJsonObject(std::string_view text);

// The member `name` of `object` as text: a string as it stands, a number or
// literal as JSON writes it, an object or array as compact JSON; nullopt when
// absent or null.
std::optional<std::string> MemberText(const nlohmann::json& object,
                                      std::string_view name);

// The member `name` as an integer (a JSON integer, or a string of digits);
// nullopt otherwise.
std::optional<long long> MemberInt(const nlohmann::json& object,
                                   std::string_view name);

// Compact JSON with every non-ASCII character as a \u escape.
std::string AsciiJson(const nlohmann::json& value);

}  // namespace gateway::pay
