#include "platform/net/tcp_stream.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/net/net_error.h"
#include "platform/net/socket_internal.h"

namespace platform::net {
namespace {

using internal::Endpoint;
using internal::ErrnoText;

// One connect attempt within `timeout`; returns the socket or -1 with `error`.
// The socket blocks, and its send time-out bounds the connect (Linux gives
// connect the socket's send time-out), so a connect that is answered at once,
// as a printer on the network is, costs no wait and no look at the socket's
// state besides.
int ConnectOne(const addrinfo& address, std::chrono::milliseconds timeout,
               int& error) {
  const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC,
                          address.ai_protocol);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  const auto fail = [fd, &error](int why) {
    error = why;
    ::close(fd);
    return -1;
  };
  const auto send_timeout = [fd](std::chrono::milliseconds limit) {
    timeval wait{};
    wait.tv_sec = static_cast<time_t>(limit.count() / 1000);
    wait.tv_usec = static_cast<suseconds_t>(limit.count() % 1000 * 1000);
    return ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof(wait));
  };
  // A zero time-out would mean none at all: the least is a millisecond.
  if (send_timeout(std::max(timeout, std::chrono::milliseconds(1))) != 0) {
    return fail(errno);
  }
  if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
    if (errno == EINPROGRESS) return fail(ETIMEDOUT);  // the time-out ran out
    if (errno != EINTR && errno != EALREADY) return fail(errno);
    // A signal broke the wait; the connection goes on: wait for it.
    if (internal::WaitFor(fd, POLLOUT, timeout) == 0) return fail(ETIMEDOUT);
    int socket_error = 0;
    socklen_t length = sizeof(socket_error);
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &socket_error, &length) != 0) {
      socket_error = errno;
    }
    if (socket_error != 0) return fail(socket_error);
  }
  // Sends block as long as they take; waits go through poll.
  if (send_timeout(std::chrono::milliseconds(0)) != 0) return fail(errno);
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
