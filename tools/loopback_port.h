// The port a test or a load driver hands a program it starts (the gateway's
// TCP and UDP handheld port, a peer that must not answer; platform/net's
// LoopbackPort), whether something accepts connections on a port, and a
// connection from another loopback address. Any thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/net/loopback_port.h"
#include "platform/net/tcp_stream.h"

namespace tools {

using platform::net::LoopbackPort;

// Whether something accepts TCP connections on 127.0.0.1:`port` now.
bool PortAccepts(std::uint16_t port);

// A connection to 127.0.0.1:`port` from the loopback address `from` (Linux
// binds any 127.x.y.z): another computer of the network, as the gateway
// sees it. Throws std::runtime_error when it cannot connect.
platform::net::TcpStream ConnectFromLoopback(const std::string& from,
                                             std::uint16_t port);

}  // namespace tools
