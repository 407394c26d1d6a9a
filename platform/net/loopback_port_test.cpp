// The ports handed to programs under test: never one an outgoing connection
// can take, never one another holder has, in this process or another.
#include "platform/net/loopback_port.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <exception>
#include <fstream>
#include <set>
#include <vector>

#ifndef IP_LOCAL_PORT_RANGE
#define IP_LOCAL_PORT_RANGE 51  // Linux 6.3
#endif

namespace platform::net {
namespace {

// The outgoing connection's own range is narrowed to the port handed out:
// the kernel keeps to it whenever it lies in its range for outgoing
// connections, as it would take any port of that range for a connection of
// another test.
TEST(LoopbackPortTest, NoOutgoingConnectionTakesAPortHandedOut) {
  const LoopbackPort port;
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length),
      0);
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const std::uint32_t range =
      port.number() | (static_cast<std::uint32_t>(port.number()) << 16);
  if (::setsockopt(client, IPPROTO_IP, IP_LOCAL_PORT_RANGE, &range,
                   sizeof range) != 0) {
    ::close(client);
    ::close(listener);
    GTEST_SKIP() << "the kernel cannot narrow a socket's port range";
  }
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), length),
            0);
  sockaddr_in local{};
  length = sizeof local;
  ASSERT_EQ(::getsockname(client, reinterpret_cast<sockaddr*>(&local), &length),
            0);
  EXPECT_NE(ntohs(local.sin_port), port.number());
  ::close(client);
  ::close(listener);
}

// Three processes take 300 ports each at the same moment and hold them: no
// port is handed to two holders.
TEST(LoopbackPortTest, HoldersInSeveralProcessesAtOnceNeverShareAPort) {
  constexpr int kChildren = 2;
  constexpr int kEach = 300;
  int go[2];    // a byte for each child to start
  int done[2];  // closed by the test when the children may let go
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(done), 0);
  std::vector<pid_t> children;
  std::vector<int> reports;
  for (int i = 0; i < kChildren; ++i) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(go[1]);
      ::close(done[1]);
      ::close(report[0]);
      char byte = 0;
      if (::read(go[0], &byte, 1) != 1) ::_exit(2);
      try {
        std::vector<LoopbackPort> held(kEach);
        for (const LoopbackPort& port : held) {
          const std::uint16_t number = port.number();
          if (::write(report[1], &number, sizeof number) != sizeof number) {
            ::_exit(2);
          }
        }
        ::close(report[1]);
        (void)::read(done[0], &byte, 1);  // held until the test is done
      } catch (const std::exception&) {
        ::_exit(1);
      }
      ::_exit(0);
    }
    ::close(report[1]);
    children.push_back(pid);
    reports.push_back(report[0]);
  }
  ::close(go[0]);
  ::close(done[0]);
  ASSERT_EQ(::write(go[1], "go", kChildren), kChildren);
  const std::vector<LoopbackPort> held(kEach);

  std::set<std::uint16_t> seen;
  for (const LoopbackPort& port : held) seen.insert(port.number());
  for (const int report : reports) {
    int count = 0;
    std::uint16_t number = 0;
    while (::read(report, &number, sizeof number) == sizeof number) {
      seen.insert(number);
      ++count;
    }
    ::close(report);
    EXPECT_EQ(count, kEach);
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>((kChildren + 1) * kEach));
  ::close(go[1]);
  ::close(done[1]);  // the children let their ports go and end
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

// The port of a peer that is off stays the one port all the process long,
// outside the range a connection or a bind to port 0 of another test may
// take.
TEST(ClosedLoopbackPortTest, IsOnePortNoConnectionCanTake) {
  const std::uint16_t port = ClosedLoopbackPort();
  EXPECT_EQ(ClosedLoopbackPort(), port);
  int low = 0;
  int high = 0;
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  ASSERT_TRUE(range >> low >> high);
  if (low <= 1024 && high >= 65535) GTEST_SKIP() << "no port outside the range";
  EXPECT_TRUE(port < low || port > high) << port;
}

}  // namespace
}  // namespace platform::net
