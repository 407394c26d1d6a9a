// The channels' makers and the JSON writer they share (this folder only).
#pragma once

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

}  // namespace gateway::pay
