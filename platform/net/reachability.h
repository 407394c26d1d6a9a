// Whether a TCP service answers: a connect within a time limit. Any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace platform::net {

// Returns true when a TCP connection to `host`:`port` is made within `within`
// (it is closed at once); false otherwise, errors included.
bool CanConnect(const std::string& host, std::uint16_t port,
                std::chrono::milliseconds within);

}  // namespace platform::net
