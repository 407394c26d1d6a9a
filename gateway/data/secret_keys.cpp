/*
 * Keeps one fixed list of the secret setting keys and answers lookups against it with a linear
 * scan that ignores ASCII case; the withheld set is that list plus the proxy server address.
 */
#include "gateway/data/secret_keys.h"

#include <array>

#include "platform/text/ascii_case.h"

namespace gateway::data {
namespace {

constexpr std::array<std::string_view, 12> kSecretKeys = {
    "AliPrivateKey", "AliShopKey", "WXShopKey",        "WSAPPKEY",
    "IWAPPKEY",      "ABCCKEY",    "ABCCKEY16",        "iBoxMD5key",
    "UpayPasswd",    "ProxyToken", "AliDefaultRsaKey", "WXSignWord"};

}  // namespace

std::span<const std::string_view> SecretSettingKeys() { return kSecretKeys; }

// Case is ignored, so a key written "wxshopkey" in a file counts as the secret "WXShopKey"; the
// scan stops at the first match.
bool IsSecretSettingKey(std::string_view key) {
  for (const std::string_view secret : kSecretKeys) {
    if (platform::text::EqualsIgnoringAsciiCase(key, secret)) return true;
  }
  return false;
}

bool IsWithheldSettingKey(std::string_view key) {
  return IsSecretSettingKey(key) ||
         platform::text::EqualsIgnoringAsciiCase(key, "ProxyServerAddress");
}

}  // namespace gateway::data
