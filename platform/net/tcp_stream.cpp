#include "platform/net/tcp_stream.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/net/net_error.h"
#include "platform/net/socket_internal.h"

namespace platform::net {
namespace {

using internal::Endpoint;
using internal::ErrnoText;

// One connect attempt within `timeout`; returns the socket or -1 with `error`.
int ConnectOne(const addrinfo& address, std::chrono::milliseconds timeout,
               int& error) {
  const int fd = ::socket(address.ai_family,
                          address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                          address.ai_protocol);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
    if (errno != EINPROGRESS) {
      error = errno;
      ::close(fd);
      return -1;
    }
    const int events = internal::WaitFor(fd, POLLOUT, timeout);
    int socket_error = 0;
    socklen_t length = sizeof(socket_error);
    if (events == 0) {
      socket_error = ETIMEDOUT;
    } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &socket_error, &length) !=
               0) {
      socket_error = errno;
    }
    if (socket_error != 0) {
      error = socket_error;
      ::close(fd);
      return -1;
    }
  }
  // Blocking from here on; waits go through poll.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  return fd;
}

}  // namespace

TcpStream TcpStream::Connect(const std::string& host, std::uint16_t port,
                             std::chrono::milliseconds timeout) {
  addrinfo* found = internal::Resolve(host, port, AF_UNSPEC, SOCK_STREAM);
  int error = ECONNREFUSED;
  int fd = -1;
  const auto deadline =
      std::chrono::steady_clock::now() + internal::Bounded(timeout);
  for (addrinfo* address = found; address != nullptr && fd < 0;
       address = address->ai_next) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      error = ETIMEDOUT;
      break;
    }
    fd = ConnectOne(*address, left, error);
  }
  ::freeaddrinfo(found);
  if (fd < 0) {
    throw NetError("cannot connect to " + Endpoint(host, port) + ": " +
                   ErrnoText(error));
  }
  return TcpStream(fd);
}

TcpStream::TcpStream(int fd) : fd_(fd) {}

TcpStream::TcpStream(TcpStream&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

TcpStream& TcpStream::operator=(TcpStream&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

TcpStream::~TcpStream() { Close(); }

void TcpStream::SendAll(std::string_view bytes) {
  if (fd_ < 0) throw NetError("send on a closed connection");
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      const int error = errno;  // before getpeername can change it
      throw NetError("cannot send to " + PeerName() + ": " + ErrnoText(error));
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

std::optional<std::size_t> TcpStream::Receive(
    std::span<char> into, std::optional<std::chrono::milliseconds> timeout) {
  if (fd_ < 0) throw NetError("receive on a closed connection");
  if (into.empty()) return 0;
  if (timeout && internal::WaitFor(fd_, POLLIN, timeout) == 0)
    return std::nullopt;
  for (;;) {
    const ssize_t got = ::recv(fd_, into.data(), into.size(), 0);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) continue;
    const int error = errno;  // before getpeername can change it
    throw NetError("cannot receive from " + PeerName() + ": " +
                   ErrnoText(error));
  }
}

void TcpStream::Shutdown() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void TcpStream::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string TcpStream::PeerName() const {
  const std::string address = peer_address();
  return address.empty() ? "the peer" : address;
}

std::string TcpStream::peer_address() const {
  sockaddr_storage address{};
  socklen_t length = sizeof(address);
  if (fd_ < 0 ||
      ::getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return "";
  }
  return internal::AddressText(reinterpret_cast<const sockaddr*>(&address));
}

std::uint16_t TcpStream::peer_port() const {
  sockaddr_storage address{};
  socklen_t length = sizeof(address);
  if (fd_ < 0 ||
      ::getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return 0;
  }
  return internal::PortOf(reinterpret_cast<const sockaddr*>(&address));
}

std::string TcpStream::local_address() const {
  sockaddr_storage address{};
  socklen_t length = sizeof(address);
  if (fd_ < 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return "";
  }
  return internal::AddressText(reinterpret_cast<const sockaddr*>(&address));
}

}  // namespace platform::net
