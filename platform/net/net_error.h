// The errors of the network layer: a socket, name look-up, TLS or HTTP
// transport failure. Messages name the host and port, never a secret.
#pragma once

#include <stdexcept>
#include <string>

namespace platform::net {

class NetError : public std::runtime_error {
 public:
  explicit NetError(const std::string& what) : std::runtime_error(what) {}
};

// No byte of the request left this side (look-up, connect or TLS failed):
// the peer cannot have acted on it, so repeating it is safe.
class NetNotReached : public NetError {
 public:
  explicit NetNotReached(const std::string& what) : NetError(what) {}
};

}  // namespace platform::net
