// This computer's own IPv4 addresses. Any thread.
#pragma once

#include <string>
#include <vector>

namespace platform::net {

// The IPv4 addresses of the interfaces that are up, loopback last, in the
// system's order ("192.168.1.5", ..., "127.0.0.1"). Empty when none can be
// read.
std::vector<std::string> LocalIpv4Addresses();

// The first address that is not loopback, else "127.0.0.1".
std::string PrimaryIpv4Address();

}  // namespace platform::net
