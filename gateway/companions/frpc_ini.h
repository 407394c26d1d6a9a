// The reverse-proxy client's settings and its configuration file "frpc.ini":
// the proxy server and token, and the tcp section that makes the handheld
// port reachable from outside. Text is UTF-8. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform::files {
class IniFile;
}

namespace gateway::companions {

struct ProxySettings {
  std::int64_t store_no = 0;   // [KESTRIM] USERID
  int proxy_no = 0;            // [KESTRIM] ProxyNo; a client runs above 100
  std::string server_address;  // ProxyServerAddress of the proxy file
  std::string token;           // ProxyToken of the proxy file, in clear here
  std::string port_text;       // the handheld port (`FPortText`)
  std::string notice;          // a ProxyNo out of its range, for the log

  // The port the proxy server opens for this store.
  int remote_port() const { return proxy_no + 10000; }
};

// The proxy server's address and token are kept in a settings file of their
// own, never in "zqkvr.ini", a copy of which is handed to the tablets:
// AppDir + this name, section [Proxy], mode 0600.
inline constexpr std::string_view kProxySettingsFile = "SystemSet\\zqproxy.ini";
inline constexpr std::string_view kProxySection = "Proxy";

// Moves ProxyServerAddress and ProxyToken that `ini` ("zqkvr.ini": an older
// one, or one a person wrote them into) holds in [KESTRIM] into `proxy_file`,
// replacing a value there, and removes them from `ini`. Returns the lines
// for the day log: what was moved and what it replaced (never a token), or
// why it was not moved (`ini` then keeps them). Never throws.
std::vector<std::string> MoveProxySettings(
    platform::files::IniFile& ini, const std::filesystem::path& proxy_file);

// The proxy settings: ProxyNo of `ini` [KESTRIM] (its default 0, with a
// notice, when out of range), the address and token of `proxy_file`
// [Proxy], with `store_no` and `port_text`. The token is kept protected in
// the file (one found in the clear is written back protected); a token that
// does not open reads as empty.
ProxySettings ReadProxySettings(const platform::files::IniFile& ini,
                                const std::filesystem::path& proxy_file,
                                std::int64_t store_no, std::string port_text);

// The address the client connects to the handheld port on (local_ip), and
// so the socket address of every handheld behind the proxy.
inline constexpr std::string_view kProxyLocalIp = "127.0.0.1";

// Writes `file` anew with mode 0600 (it holds the token): [common]
// server_addr, server_port "7000", privilege_token; [t<store number>] type
// "tcp", local_ip kProxyLocalIp, local_port, remote_port. Throws
// platform::core::IoError naming the file when it cannot be written.
void WriteFrpcIni(const std::filesystem::path& file,
                  const ProxySettings& settings);

}  // namespace gateway::companions
