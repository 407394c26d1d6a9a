// The one registry of the gateway's secret settings: the keys of
// "zqkvr.ini" whose values never leave the gateway in the clear (the
// settings dialogs show them masked, the tablets' JSON copy leaves them out),
// and the section that holds the pending code payments. Constant data; any
// thread.
#pragma once

#include <span>
#include <string_view>

namespace gateway::data {

// The merchant and application keys, private keys, passwords and signing
// words among the gateway's settings, and the reverse-proxy token.
std::span<const std::string_view> SecretSettingKeys();

// Whether `key` names a secret setting (compared without regard to case).
bool IsSecretSettingKey(std::string_view key);

// [CODEPAY]: the scan-to-pay engine's record of pending code payments; no
// copy of the settings carries it.
inline constexpr std::string_view kCodePaySection = "CODEPAY";

}  // namespace gateway::data
