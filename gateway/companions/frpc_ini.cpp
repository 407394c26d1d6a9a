#include "gateway/companions/frpc_ini.h"

#include <system_error>

#include "gateway/data/numeric_settings.h"
#include "platform/files/atomic_file.h"
#include "platform/files/ini_file.h"
#include "platform/secret/secret_box.h"

namespace gateway::companions {

namespace {

namespace fs = std::filesystem;
using platform::files::IniFile;

constexpr std::string_view kSection = "KESTRIM";
constexpr std::string_view kKeptApart[] = {"ProxyServerAddress", "ProxyToken"};

// Creates `file` empty for its owner only when it is missing: the INI
// writer keeps the mode of the file it finds.
void MakeOwnerOnly(const fs::path& file) {
  std::error_code error;
  if (fs::exists(file, error)) return;
  fs::create_directories(file.parent_path(), error);
  platform::files::WriteFileAtomically(
      file, "", fs::perms::owner_read | fs::perms::owner_write);
}

// Whether two stored forms of `key` hold the same value: a token is
// compared opened (one may still be in the clear), when it opens.
bool SameValue(std::string_view key, const std::string& a,
               const std::string& b) {
  if (a == b) return true;
  if (key != "ProxyToken") return false;
  try {
    const platform::secret::SecretBox box;
    return box.Unprotect(a) == box.Unprotect(b);
  } catch (const platform::secret::SecretError&) {
    return false;
  }
}

}  // namespace

std::vector<std::string> MoveProxySettings(IniFile& ini,
                                           const fs::path& proxy_file) {
  std::vector<std::string> lines;
  for (const std::string_view key : kKeptApart) {
    if (!ini.ValueExists(kSection, key)) continue;
    try {
      MakeOwnerOnly(proxy_file);
      IniFile proxy(proxy_file);
      // Every start takes the keys out of zqkvr.ini, so a value found there
      // was written since: it is the one to use. It moves in the form it is
      // stored in (a clear token is protected when it is first read).
      const std::string value = ini.ReadString(kSection, key, "");
      const bool had = proxy.ValueExists(kProxySection, key);
      const std::string earlier = proxy.ReadString(kProxySection, key, "");
      const bool replaced = had && !SameValue(key, earlier, value);
      if (!had || replaced) proxy.WriteString(kProxySection, key, value);
      ini.DeleteKey(kSection, key);
      std::string line = "zqkvr.ini [KESTRIM] " + std::string(key) + " -> " +
                         proxy_file.string() + " [" +
                         std::string(kProxySection) + "]";
      if (replaced) {
        // The token is never written to a log.
        line += key == "ProxyToken" ? ", in place of the earlier token"
                                    : ", in place of " + earlier;
      }
      lines.push_back(line + " (kept apart from the tablets' copy)");
    } catch (const std::exception& error) {
      lines.push_back("zqkvr.ini [KESTRIM] " + std::string(key) + ": " +
                      error.what());
    }
  }
  return lines;
}

ProxySettings ReadProxySettings(const IniFile& ini, const fs::path& proxy_file,
                                std::int64_t store_no, std::string port_text) {
  ProxySettings settings;
  settings.store_no = store_no;
  settings.port_text = std::move(port_text);
  const gateway::data::NumericValue proxy_no =
      gateway::data::ReadNumericSetting(ini, gateway::data::kProxyNoSetting);
  settings.proxy_no = proxy_no.value;
  settings.notice = proxy_no.notice;
  try {
    IniFile proxy(proxy_file);
    settings.server_address =
        proxy.ReadString(kProxySection, "ProxyServerAddress", "");
    try {
      const platform::secret::SecretBox box;
      settings.token = platform::secret::ReadSecret(proxy, kProxySection,
                                                    "ProxyToken", "", box);
    } catch (const platform::secret::SecretError&) {
      settings.token.clear();  // the client is refused by its server then
    }
  } catch (const std::exception&) {
    // An unreadable file: no server, no client.
  }
  return settings;
}

void WriteFrpcIni(const std::filesystem::path& file,
                  const ProxySettings& settings) {
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  // The INI writer keeps the mode of the file it finds: made 0600 first.
  platform::files::WriteFileAtomically(
      file, "",
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  platform::files::IniFile ini(file);
  ini.WriteString("common", "server_addr", settings.server_address);
  ini.WriteString("common", "server_port", "7000");
  ini.WriteString("common", "privilege_token", settings.token);
  const std::string proxy = "t" + std::to_string(settings.store_no);
  ini.WriteString(proxy, "type", "tcp");
  ini.WriteString(proxy, "local_ip", kProxyLocalIp);
  ini.WriteString(proxy, "local_port", settings.port_text);
  ini.WriteInteger(proxy, "remote_port", settings.remote_port());
}

}  // namespace gateway::companions
