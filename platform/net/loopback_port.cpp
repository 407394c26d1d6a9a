#include "platform/net/loopback_port.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace platform::net {

namespace {

// One file for every test process of this computer, whatever its clone or
// TMPDIR: each held port is a write lock on the byte at its number.
constexpr const char* kLockFile = "/tmp/qv-loopback-ports.lock";

// Below it a port needs privileges and belongs to the system's services.
constexpr int kFirstPort = 1024;

struct PortRange {
  int low = 0;
  int high = 0;
};

// The kernel's range for the ports of outgoing connections (and of sockets
// bound to port 0); Linux's default when it cannot be read.
PortRange OutgoingRange() {
  PortRange range{32768, 60999};
  std::ifstream file("/proc/sys/net/ipv4/ip_local_port_range");
  PortRange read;
  if (file >> read.low >> read.high && read.low <= read.high) range = read;
  return range;
}

// The ports a holder may take: those of 1024-65535 outside the outgoing
// range. When that range leaves none, the whole of 1024-65535, where only
// the lock and the check that the port is free still hold.
std::vector<std::uint16_t> Candidates() {
  const PortRange outgoing = OutgoingRange();
  std::vector<std::uint16_t> ports;
  for (int port = kFirstPort; port <= 65535; ++port) {
    if (port < outgoing.low || port > outgoing.high) {
      ports.push_back(static_cast<std::uint16_t>(port));
    }
  }
  if (ports.empty()) {
    for (int port = kFirstPort; port <= 65535; ++port) {
      ports.push_back(static_cast<std::uint16_t>(port));
    }
  }
  return ports;
}

// Whether a socket of `type` can be bound to `port` on every address now, as
// the gateway binds it (a TCP socket with SO_REUSEADDR, listening).
bool FreeFor(int type, std::uint16_t port) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (type == SOCK_STREAM) {
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  const bool free = ::bind(fd, reinterpret_cast<const sockaddr*>(&address),
                           sizeof address) == 0 &&
                    (type != SOCK_STREAM || ::listen(fd, 1) == 0);
  ::close(fd);
  return free;
}

// Locks (F_WRLCK) or unlocks (F_UNLCK) the byte of `port` on `fd`, an open
// file description of its own, so that two holders in one process exclude
// each other too; false when another holder has it.
bool SetPortLock(int fd, std::uint16_t port, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = port;
  lock.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

}  // namespace

LoopbackPort::LoopbackPort() {
  // Never through a link another user left in /tmp.
  lock_fd_ = ::open(kLockFile, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  struct stat status {};
  if (lock_fd_ < 0 || ::fstat(lock_fd_, &status) != 0 ||
      !S_ISREG(status.st_mode)) {
    const int error = lock_fd_ < 0 ? errno : EINVAL;
    if (lock_fd_ >= 0) ::close(lock_fd_);
    throw std::runtime_error(std::string("cannot open the port lock file ") +
                             kLockFile + ": " + std::strerror(error));
  }
  // Every user's tests take ports from it: the umask may have narrowed the
  // mode its maker gave it.
  if (status.st_uid == ::geteuid()) ::fchmod(lock_fd_, 0666);
  const std::vector<std::uint16_t> ports = Candidates();
  // From a place of its own, so that holders seldom try each other's ports
  // and a port just let go is seldom taken again at once.
  std::size_t index = std::random_device{}() % ports.size();
  for (std::size_t tried = 0; tried < ports.size(); ++tried) {
    const std::uint16_t port = ports[index];
    index = (index + 1) % ports.size();
    if (!SetPortLock(lock_fd_, port, F_WRLCK)) continue;
    if (FreeFor(SOCK_STREAM, port) && FreeFor(SOCK_DGRAM, port)) {
      number_ = port;
      return;
    }
    SetPortLock(lock_fd_, port, F_UNLCK);
  }
  ::close(lock_fd_);
  throw std::runtime_error("no free port on this computer");
}

LoopbackPort::~LoopbackPort() {
  if (lock_fd_ >= 0) ::close(lock_fd_);  // closing lets the lock go
}

LoopbackPort::LoopbackPort(LoopbackPort&& other) noexcept
    : lock_fd_(std::exchange(other.lock_fd_, -1)),
      number_(std::exchange(other.number_, 0)) {}

LoopbackPort& LoopbackPort::operator=(LoopbackPort&& other) noexcept {
  if (this != &other) {
    if (lock_fd_ >= 0) ::close(lock_fd_);
    lock_fd_ = std::exchange(other.lock_fd_, -1);
    number_ = std::exchange(other.number_, 0);
  }
  return *this;
}

std::uint16_t ClosedLoopbackPort() {
  static const LoopbackPort held;  // never listened on
  return held.number();
}

}  // namespace platform::net
