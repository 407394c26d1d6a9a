// The reverse-proxy client's settings and its configuration file "frpc.ini":
// the proxy server and token, and the tcp section that makes the handheld
// port reachable from outside. Text is UTF-8. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace platform::files {
class IniFile;
}

namespace gateway::companions {

struct ProxySettings {
  std::int64_t store_no = 0;   // [KESTRIM] USERID
  int proxy_no = 0;            // [KESTRIM] ProxyNo; a client runs above 100
  std::string server_address;  // [KESTRIM] ProxyServerAddress
  std::string token;           // [KESTRIM] ProxyToken, in the clear here
  std::string port_text;       // the handheld port (`FPortText`)

  // The port the proxy server opens for this store.
  int remote_port() const { return proxy_no + 10000; }
};

// The proxy settings of `ini` [KESTRIM] with `store_no` and `port_text`. The
// token is kept protected in the file (one found in the clear is written back
// protected); a token that does not open reads as empty.
ProxySettings ReadProxySettings(platform::files::IniFile& ini,
                                std::int64_t store_no, std::string port_text);

// Writes `file` anew with mode 0600 (it holds the token): [common]
// server_addr, server_port "7000", privilege_token; [t<store number>] type
// "tcp", local_ip "127.0.0.1", local_port, remote_port. Throws
// platform::core::IoError naming the file when it cannot be written.
void WriteFrpcIni(const std::filesystem::path& file,
                  const ProxySettings& settings);

}  // namespace gateway::companions
