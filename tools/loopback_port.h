// The port a test or a load driver hands a program it starts (the gateway's
// TCP and UDP handheld port, a peer that must not answer), and whether
// something accepts connections on a port. Any thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/net/tcp_stream.h"

namespace tools {

// A port of this computer held for the object's life. It lies outside the
// kernel's range for the ports of outgoing connections
// (/proc/sys/net/ipv4/ip_local_port_range), so no connection can take it by
// itself; it was free for TCP and UDP when taken; and a lock on its byte of
// /tmp/qv-loopback-ports.lock keeps every other holder away meanwhile, in
// this process or another (the tests of another clone's run too). Only a
// program that binds the number of its own accord can still take it.
class LoopbackPort {
 public:
  // Takes a port. Throws std::runtime_error when the lock file cannot be
  // opened or no port is free.
  LoopbackPort();
  // Lets the port go.
  ~LoopbackPort();
  LoopbackPort(LoopbackPort&& other) noexcept;
  LoopbackPort& operator=(LoopbackPort&& other) noexcept;
  LoopbackPort(const LoopbackPort&) = delete;
  LoopbackPort& operator=(const LoopbackPort&) = delete;

  std::uint16_t number() const { return number_; }

 private:
  int lock_fd_ = -1;
  std::uint16_t number_ = 0;
};

// Whether something accepts TCP connections on 127.0.0.1:`port` now.
bool PortAccepts(std::uint16_t port);

// A connection to 127.0.0.1:`port` from the loopback address `from` (Linux
// binds any 127.x.y.z): another computer of the network, as the gateway
// sees it. Throws std::runtime_error when it cannot connect.
platform::net::TcpStream ConnectFromLoopback(const std::string& from,
                                             std::uint16_t port);

}  // namespace tools
