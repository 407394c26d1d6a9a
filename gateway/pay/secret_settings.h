// The one list of the secret settings of the gateway's "zqkvr.ini": merchant
// and application keys, private keys, passwords and signing words. The
// payment engine, the settings dialogs and the tablets' JSON copy all read it:
// these keys are stored protected, shown masked, never logged and never
// copied out. Pure; any thread.
#pragma once

#include <array>
#include <string_view>

#include "platform/text/ascii_case.h"

namespace gateway::pay {

inline constexpr std::array<std::string_view, 12> kSecretSettingKeys = {
    "AliPrivateKey", "AliShopKey", "WXShopKey",        "WSAPPKEY",
    "IWAPPKEY",      "ABCCKEY",    "ABCCKEY16",        "iBoxMD5key",
    "UpayPasswd",    "ProxyToken", "AliDefaultRsaKey", "WXSignWord"};

// Whether `key` names a secret setting (compared without regard to case).
inline bool IsSecretSettingKey(std::string_view key) {
  for (const std::string_view secret : kSecretSettingKeys) {
    if (platform::text::EqualsIgnoringAsciiCase(key, secret)) return true;
  }
  return false;
}

}  // namespace gateway::pay
