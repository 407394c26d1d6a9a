/*
 * Wraps an IPv4 UDP socket together with an eventfd. Bind creates both, and the move operations
 * hand both descriptors over, leaving -1 behind. Receive waits on the socket and the eventfd at
 * once through internal::WaitFor. Interrupt, from any thread, adds to the eventfd's counter, which
 * ends the current or the next wait. Sends resolve the host through internal::Resolve. Failures
 * throw NetError with the errno text, and a datagram that goes out only in part is reported as
 * EMSGSIZE.
 */
#include "platform/net/udp_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/net/net_error.h"
#include "platform/net/socket_internal.h"

namespace platform::net {

using internal::Endpoint;
using internal::ErrnoText;

UdpSocket UdpSocket::Bind(std::uint16_t port, bool loopback_only) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw NetError("cannot open a UDP socket: " + ErrnoText(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(loopback_only ? INADDR_LOOPBACK : INADDR_ANY);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address),
             sizeof(address)) != 0) {
    const int error = errno;
    ::close(fd);
    throw NetError("cannot bind UDP port " + std::to_string(port) + ": " +
                   ErrnoText(error));
  }
  // If the eventfd cannot be made, the bound socket is closed before throwing, so nothing leaks.
  const int wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd < 0) {
    const int error = errno;
    ::close(fd);
    throw NetError("cannot open a UDP socket: " + ErrnoText(error));
  }
  return UdpSocket(fd, wake_fd);
}

UdpSocket::UdpSocket(UdpSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      wake_fd_(std::exchange(other.wake_fd_, -1)) {}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    wake_fd_ = std::exchange(other.wake_fd_, -1);
  }
  return *this;
}

UdpSocket::~UdpSocket() { Close(); }

void UdpSocket::Close() {
  if (fd_ >= 0) ::close(fd_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
  fd_ = -1;
  wake_fd_ = -1;
}

void UdpSocket::EnableBroadcast() {
  const int on = 1;
  if (::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0) {
    throw NetError("cannot allow UDP broadcast: " + ErrnoText(errno));
  }
}

int UdpSocket::SetReceiveBuffer(int bytes) {
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes));
  return receive_buffer();
}

int UdpSocket::receive_buffer() const {
  int bytes = 0;
  socklen_t length = sizeof(bytes);
  if (::getsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, &length) != 0) return 0;
  return bytes;
}

void UdpSocket::ConnectTo(const std::string& host, std::uint16_t port) {
  addrinfo* found = internal::Resolve(host, port, AF_INET, SOCK_DGRAM);
  const int result = ::connect(fd_, found->ai_addr, found->ai_addrlen);
  // errno is saved at once, because freeaddrinfo may change it.
  const int error = errno;
  ::freeaddrinfo(found);
  if (result != 0) {
    throw NetError("cannot take " + Endpoint(host, port) +
                   " as UDP partner: " + ErrnoText(error));
  }
}

void UdpSocket::SendTo(const std::string& host, std::uint16_t port,
                       std::string_view bytes) {
  addrinfo* found = internal::Resolve(host, port, AF_INET, SOCK_DGRAM);
  const ssize_t sent = ::sendto(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                                found->ai_addr, found->ai_addrlen);
  const int error = errno;
  ::freeaddrinfo(found);
  // A sent count other than the full length is treated as failure; a short but non-negative count
  // is named EMSGSIZE.
  if (sent != static_cast<ssize_t>(bytes.size())) {
    throw NetError("cannot send a datagram to " + Endpoint(host, port) + ": " +
                   ErrnoText(sent < 0 ? error : EMSGSIZE));
  }
}

void UdpSocket::Send(std::string_view bytes) {
  const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  if (sent != static_cast<ssize_t>(bytes.size())) {
    throw NetError("cannot send a datagram to the UDP partner: " +
                   ErrnoText(sent < 0 ? errno : EMSGSIZE));
  }
}

std::optional<Datagram> UdpSocket::Receive(
    std::optional<std::chrono::milliseconds> timeout) {
  using SteadyClock = std::chrono::steady_clock;
  // The deadline is fixed once, so retries after EAGAIN or EINTR do not stretch the total wait.
  // With no time-out the deadline is never read.
  const SteadyClock::time_point deadline =
      SteadyClock::now() +
      internal::Bounded(timeout.value_or(std::chrono::milliseconds(0)));
  for (;;) {
    std::optional<std::chrono::milliseconds> left;
    if (timeout) {
      // Clamped to 0, so a retry that comes after the deadline checks once without waiting.
      left = std::max(std::chrono::milliseconds(0),
                      std::chrono::ceil<std::chrono::milliseconds>(
                          deadline - SteadyClock::now()));
    }
    // A negative result is handled as the eventfd being ready, that is, an Interrupt.
    const int ready = internal::WaitFor(fd_, POLLIN, left, wake_fd_);
    if (ready < 0) {
      std::uint64_t count = 0;
      // Reading resets the eventfd counter to 0, so several Interrupts made before this read end
      // only this one Receive.
      [[maybe_unused]] const ssize_t got =
          ::read(wake_fd_, &count, sizeof(count));
      return std::nullopt;
    }
    if (ready == 0) return std::nullopt;
    // 65536 bytes is more than any IPv4 UDP payload, so a datagram is never cut short.
    std::string buffer(65536, '\0');
    sockaddr_storage from{};
    socklen_t length = sizeof(from);
    const ssize_t got =
        ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                   reinterpret_cast<sockaddr*>(&from), &length);
    if (got < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      throw NetError("cannot receive a datagram: " + ErrnoText(errno));
    }
    buffer.resize(static_cast<std::size_t>(got));
    const auto* address = reinterpret_cast<const sockaddr*>(&from);
    return Datagram{std::move(buffer), internal::AddressText(address),
                    internal::PortOf(address)};
  }
}

void UdpSocket::Interrupt() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(wake_fd_, &one, sizeof(one));
}

std::uint16_t UdpSocket::local_port() const {
  sockaddr_storage address{};
  socklen_t length = sizeof(address);
  // Returns 0 when the socket's address cannot be read.
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return 0;
  return internal::PortOf(reinterpret_cast<const sockaddr*>(&address));
}

}  // namespace platform::net
