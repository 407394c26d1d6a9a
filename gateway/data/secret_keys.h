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

// Whether no copy of the settings handed to the tablets may carry `key`: the
// secret settings and the reverse proxy's server address, which belong in
// the proxy settings file (an older "zqkvr.ini" may still hold them).
bool IsWithheldSettingKey(std::string_view key);

// Each handheld's aggregator terminal: one line "NNN,terminal id,terminal
// key" per device (NNN its display name); the key is read in the clear or in
// the protected form of the secret settings. The table never goes to a
// handheld.
inline constexpr std::string_view kDeviceTerminalTable = "TXT\\点菜机.txt";

// [CODEPAY]: the scan-to-pay engine's record of pending code payments; no
// copy of the settings carries it.
inline constexpr std::string_view kCodePaySection = "CODEPAY";

}  // namespace gateway::data
