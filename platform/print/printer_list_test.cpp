/*
 * Checks that InstalledPrinters gives an empty list when CUPS_SERVER names a loopback port where
 * no server answers.
 */
#include "platform/print/printer_list.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace platform::print {
namespace {

TEST(InstalledPrinters, NoneWithoutACupsServer) {
  // A loopback port that refuses: no server answers.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The zeroed port lets the system pick a free one, and with no listen() call a connection to it
  // is refused.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address),
            0);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string server =
      "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  ::setenv("CUPS_SERVER", server.c_str(), 1);
  ::setenv("HOME", "/nonexistent", 1);
  ::unsetenv("PRINTER");
  ::unsetenv("LPDEST");
  EXPECT_TRUE(InstalledPrinters().empty());
  ::close(fd);
  ::unsetenv("CUPS_SERVER");
}

}  // namespace
}  // namespace platform::print
