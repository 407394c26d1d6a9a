// The ports tests and load drivers hand a program they start (the gateway's
// TCP and UDP handheld port) or name as a peer that is off. Tests only; any
// thread.
#pragma once

#include <cstdint>

namespace platform::net {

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

// A port of 127.0.0.1 that nothing listens on, the same for the life of the
// process: a printer, server or platform that is off. It is a LoopbackPort
// held until the process ends, so no other holder, no bind to port 0 and no
// outgoing connection takes it meanwhile; a connection to it is refused.
// Throws as LoopbackPort does.
std::uint16_t ClosedLoopbackPort();

}  // namespace platform::net
