// For tests only: what a program killed before it could remove its window
// leaves in the window folder. Test thread.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace platform::msg::testing {

// Makes `path` the name of a window nobody receives on: a socket bound there
// and closed without its name removed. Throws std::runtime_error when it
// cannot.
inline void LeaveDeadWindowName(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const bool bound =
      fd >= 0 &&
      ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  if (fd >= 0) ::close(fd);
  if (!bound) throw std::runtime_error("cannot bind " + path.string());
}

}  // namespace platform::msg::testing
