#include "gateway/protocol/settings_export.h"

#include <array>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"
#include "platform/files/ini_file.h"
#include "platform/text/ascii_case.h"

namespace gateway::protocol {
namespace {

// The merchant and application keys, private keys and passwords among the
// gateway's settings, and the reverse-proxy token.
constexpr std::array<std::string_view, 10> kSecretKeys = {
    "AliPrivateKey", "AliShopKey", "WXShopKey",  "WSAPPKEY",   "IWAPPKEY",
    "ABCCKEY",       "ABCCKEY16",  "iBoxMD5key", "UpayPasswd", "ProxyToken"};

}  // namespace

bool IsSecretSettingKey(std::string_view key) {
  for (const std::string_view secret : kSecretKeys) {
    if (platform::text::EqualsIgnoringAsciiCase(key, secret)) return true;
  }
  return false;
}

void IniToJsonFile(const std::filesystem::path& ini_file,
                   std::string_view sub_folder) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(ini_file, error)) return;
  const platform::files::IniFile ini(ini_file);

  // Members keep file order; their order carries no meaning to the tablets.
  nlohmann::ordered_json root = nlohmann::ordered_json::object();
  for (const std::string& section : ini.ReadSections()) {
    nlohmann::ordered_json members = nlohmann::ordered_json::object();
    for (const auto& [key, value] : ini.ReadSectionValues(section)) {
      if (IsSecretSettingKey(key)) continue;
      members[key] = value;
    }
    root[section] = std::move(members);
  }

  std::string name = std::string(sub_folder);
  if (!name.empty() && name.back() != '\\' && name.back() != '/') name += '\\';
  name += ini_file.stem().string() + ".txt";
  const std::filesystem::path target = platform::files::AppPath(name);
  // ensure_ascii writes every non-ASCII character as \uXXXX (UTF-16 units).
  platform::files::WriteFileAtomically(
      target, root.dump(-1, ' ', true,
                        nlohmann::ordered_json::error_handler_t::replace));
}

}  // namespace gateway::protocol
