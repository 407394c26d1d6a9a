// Helpers that the socket files of this folder share: address look-up, waits
// and error texts. Not for use outside platform/net.
#pragma once

#include <netdb.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace platform::net {
class TcpStream;
}  // namespace platform::net

namespace platform::net::internal {

std::string ErrnoText(int error);

// `timeout`, cut to a year, so that a deadline never overflows.
std::chrono::milliseconds Bounded(std::chrono::milliseconds timeout);

// "host:port" for messages.
std::string Endpoint(const std::string& host, std::uint16_t port);

// getaddrinfo for `host`:`port` (`family` AF_INET or AF_UNSPEC). Throws
// NetError when the host is unknown. The result is freed with freeaddrinfo.
addrinfo* Resolve(const std::string& host, std::uint16_t port, int family,
                  int socket_type);

// Waits up to `timeout` (nullopt: no limit) for `events` on `fd`, or for
// `wake_fd` (when >= 0) to become readable. Returns the events seen on `fd`,
// 0 on time-out, -1 when woken by `wake_fd`. Throws NetError on failure.
int WaitFor(int fd, short events,
            std::optional<std::chrono::milliseconds> timeout, int wake_fd = -1);

// The numeric address and port of a socket address.
std::string AddressText(const sockaddr* address);
std::uint16_t PortOf(const sockaddr* address);

// A non-blocking TCP socket listening on `port` (0: a free one, stored in
// `bound_port`) of every address or the loopback only. Throws NetError when
// the port cannot be bound.
int ListenTcp(std::uint16_t port, bool loopback_only, int backlog,
              std::uint16_t& bound_port);

// Closes with a FIN rather than a reset: bytes the peer sent that nobody read
// would make the kernel reset the connection, and a reset may throw away the
// reply the peer has not read yet.
void CloseOrderly(TcpStream& stream);

}  // namespace platform::net::internal
