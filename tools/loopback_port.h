// Ports on loopback for the load drivers that start the suite themselves.
// Any thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/net/tcp_stream.h"

namespace tools {

// A TCP port of 127.0.0.1 that was free a moment ago. Throws
// std::runtime_error when none can be had.
std::uint16_t FreeLoopbackPort();

// Whether something accepts TCP connections on 127.0.0.1:`port` now.
bool PortAccepts(std::uint16_t port);

// A connection to 127.0.0.1:`port` from the loopback address `from` (Linux
// binds any 127.x.y.z): another computer of the network, as the gateway
// sees it. Throws std::runtime_error when it cannot connect.
platform::net::TcpStream ConnectFromLoopback(const std::string& from,
                                             std::uint16_t port);

}  // namespace tools
