/*
 * Socket helpers shared by this folder. Resolve wraps getaddrinfo and turns a lookup failure into
 * a NetError naming host:port. WaitFor polls one socket, and optionally a wake descriptor, against
 * a deadline fixed once at entry. AddressText and PortOf read the numeric address and port of an
 * IPv4 or IPv6 sockaddr. ListenTcp opens a non-blocking listener and reports the port actually
 * bound. CloseOrderly drains unread input before closing a TcpStream.
 */
#include "platform/net/socket_internal.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/net/net_error.h"
#include "platform/net/tcp_stream.h"

namespace platform::net::internal {

std::chrono::milliseconds Bounded(std::chrono::milliseconds timeout) {
  return std::min(timeout,
                  std::chrono::milliseconds(std::chrono::hours(24 * 365)));
}

std::string ErrnoText(int error) {
  return std::generic_category().message(error);
}

std::string Endpoint(const std::string& host, std::uint16_t port) {
  return host + ":" + std::to_string(port);
}

addrinfo* Resolve(const std::string& host, std::uint16_t port, int family,
                  int socket_type) {
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = socket_type;
  // The service is the decimal port, so getaddrinfo does no service-name lookup.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int error =
      ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (error != 0) {
    throw NetError("unknown host " + Endpoint(host, port) + ": " +
                   ::gai_strerror(error));
  }
  return found;
}

int WaitFor(int fd, short events,
            std::optional<std::chrono::milliseconds> timeout, int wake_fd) {
  using SteadyClock = std::chrono::steady_clock;
  // Without a timeout the deadline is never read; value_or(0) only keeps the sum defined.
  const SteadyClock::time_point deadline =
      SteadyClock::now() +
      Bounded(timeout.value_or(std::chrono::milliseconds(0)));
  for (;;) {
    int wait_ms = -1;
    if (timeout) {
      // The time left is recomputed each pass, so an EINTR retry does not restart the whole wait.
      // ceil makes 0.4 ms left wait 1 ms rather than poll with 0, and the clamp keeps the value
      // within int.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(
          deadline - SteadyClock::now());
      wait_ms =
          static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1 << 30));
    }
    pollfd watched[2] = {{fd, events, 0}, {wake_fd, POLLIN, 0}};
    // Passing a count of 1 leaves the unused second entry out when there is no wake descriptor.
    const int ready = ::poll(watched, wake_fd >= 0 ? 2 : 1, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw NetError("cannot wait on a socket: " + ErrnoText(errno));
    }
    if (ready == 0) return 0;
    // The wake is tested before the socket, so when both are ready the caller sees -1.
    if (wake_fd >= 0 && (watched[1].revents & POLLIN) != 0) return -1;
    if (watched[0].revents != 0) return watched[0].revents;
  }
}

std::string AddressText(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET) {
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
    ::inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof(text));
  } else if (address->sa_family == AF_INET6) {
    const auto* ipv6 = reinterpret_cast<const sockaddr_in6*>(address);
    // An IPv4-mapped IPv6 address (::ffff:a.b.c.d) is printed from its last four bytes as dotted
    // IPv4, so a peer reads the same under either family.
    if (IN6_IS_ADDR_V4MAPPED(&ipv6->sin6_addr)) {
      ::inet_ntop(AF_INET, &ipv6->sin6_addr.s6_addr[12], text, sizeof(text));
    } else {
      ::inet_ntop(AF_INET6, &ipv6->sin6_addr, text, sizeof(text));
    }
  }
  // For any other family the zeroed buffer gives an empty string.
  return text;
}

std::uint16_t PortOf(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
  }
  if (address->sa_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port);
  }
  return 0;
}

int ListenTcp(std::uint16_t port, bool loopback_only, int backlog,
              std::uint16_t& bound_port) {
  const int fd =
      ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw NetError("cannot open a TCP socket: " + ErrnoText(errno));
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(loopback_only ? INADDR_LOOPBACK : INADDR_ANY);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address),
             sizeof(address)) != 0 ||
      ::listen(fd, backlog) != 0) {
    // errno is saved first because close may overwrite it.
    const int error = errno;
    ::close(fd);
    throw NetError("cannot listen on TCP port " + std::to_string(port) + ": " +
                   ErrnoText(error));
  }
  // With port 0 the kernel picks the port, and getsockname reads back which one it chose.
  socklen_t length = sizeof(address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  bound_port = ntohs(address.sin_port);
  return fd;
}

void CloseOrderly(TcpStream& stream) {
  if (!stream.is_open()) return;
  char unread[4096];
  // Reads at most 64 × 4096 bytes (256 KiB) without blocking. It stops early at end of stream,
  // error or EAGAIN, whichever comes first.
  for (int round = 0; round < 64; ++round) {
    if (::recv(stream.fd(), unread, sizeof(unread), MSG_DONTWAIT) <= 0) break;
  }
  stream.Close();
}

}  // namespace platform::net::internal
