// Ports on loopback for the load drivers that start the suite themselves.
// Any thread.
#pragma once

#include <cstdint>

namespace tools {

// A TCP port of 127.0.0.1 that was free a moment ago. Throws
// std::runtime_error when none can be had.
std::uint16_t FreeLoopbackPort();

// Whether something accepts TCP connections on 127.0.0.1:`port` now.
bool PortAccepts(std::uint16_t port);

}  // namespace tools
