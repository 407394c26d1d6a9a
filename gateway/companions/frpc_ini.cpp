#include "gateway/companions/frpc_ini.h"

#include <system_error>

#include "platform/files/atomic_file.h"
#include "platform/files/ini_file.h"
#include "platform/secret/secret_box.h"

namespace gateway::companions {

namespace {

constexpr std::string_view kSection = "KESTRIM";

}  // namespace

ProxySettings ReadProxySettings(platform::files::IniFile& ini,
                                std::int64_t store_no, std::string port_text) {
  ProxySettings settings;
  settings.store_no = store_no;
  settings.port_text = std::move(port_text);
  settings.proxy_no = ini.ReadInteger(kSection, "ProxyNo", 0);
  settings.server_address = ini.ReadString(kSection, "ProxyServerAddress", "");
  try {
    const platform::secret::SecretBox box;
    settings.token =
        platform::secret::ReadSecret(ini, kSection, "ProxyToken", "", box);
  } catch (const platform::secret::SecretError&) {
    settings.token.clear();  // the client is refused by its server then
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
  ini.WriteString(proxy, "local_ip", "127.0.0.1");
  ini.WriteString(proxy, "local_port", settings.port_text);
  ini.WriteInteger(proxy, "remote_port", settings.remote_port());
}

}  // namespace gateway::companions
