#include "backend/service/socket_notify.h"

#include <cstdint>

#include "platform/net/tcp_stream.h"

namespace backend {

void NotifySocketServer(const std::string& host, int port,
                        std::chrono::milliseconds timeout) noexcept {
  if (host.empty() || port < 1 || port > 65535) return;
  try {
    platform::net::TcpStream stream = platform::net::TcpStream::Connect(
        host, static_cast<std::uint16_t>(port), timeout);
    stream.SendAll(kSocketGreeting);
    stream.Close();
  } catch (...) {
    // The listener is outside this system; its absence is no failure here.
  }
}

}  // namespace backend
