#include "platform/net/reachability.h"

#include <exception>

#include "platform/net/tcp_stream.h"

namespace platform::net {

bool CanConnect(const std::string& host, std::uint16_t port,
                std::chrono::milliseconds within) {
  try {
    TcpStream::Connect(host, port, within);
    return true;
  } catch (const std::exception&) {
    return false;  // unknown host, refused, unreachable or too slow: all "no"
  }
}

}  // namespace platform::net
