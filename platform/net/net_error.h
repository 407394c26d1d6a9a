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

}  // namespace platform::net
