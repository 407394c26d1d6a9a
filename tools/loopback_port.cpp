#include "tools/loopback_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "platform/net/net_error.h"
#include "platform/net/tcp_stream.h"

namespace tools {

bool PortAccepts(std::uint16_t port) {
  try {
    platform::net::TcpStream::Connect("127.0.0.1", port,
                                      std::chrono::seconds(1));
    return true;
  } catch (const platform::net::NetError&) {
    return false;
  }
}

platform::net::TcpStream ConnectFromLoopback(const std::string& from,
                                             std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  sockaddr_in gateway{};
  gateway.sin_family = AF_INET;
  gateway.sin_port = htons(port);
  gateway.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Any failure of socket, address parsing, bind or connect closes a descriptor that was made and
  // throws; local's port stays 0, so the kernel picks the source port.
  if (fd < 0 || ::inet_pton(AF_INET, from.c_str(), &local.sin_addr) != 1 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&gateway), sizeof gateway) !=
          0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("cannot connect from " + from);
  }
  return platform::net::TcpStream(fd);
}

}  // namespace tools
