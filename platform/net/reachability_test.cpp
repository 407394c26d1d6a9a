/*
 * Checks CanConnect against a loopback TcpServer, the process's closed loopback port and a name
 * that cannot resolve. Also checks that LocalIpv4Addresses ends with a 127.x address and that
 * PrimaryIpv4Address agrees with it.
 */
#include "platform/net/reachability.h"

#include <gtest/gtest.h>

#include "platform/net/local_address.h"
#include "platform/net/loopback_port.h"
#include "platform/net/tcp_server.h"

namespace platform::net {
namespace {

using std::chrono::milliseconds;

TEST(CanConnectTest, TellsAListeningPortFromAClosedOne) {
  TcpServerOptions options;
  options.loopback_only = true;
  TcpServer server(options, [](TcpStream&) {});
  server.Start();
  EXPECT_TRUE(CanConnect("127.0.0.1", server.port(), milliseconds(2000)));
  // Stopping before probing the closed port keeps only the held, unlistened port in play.
  server.Stop();
  const std::uint16_t closed = ClosedLoopbackPort();
  EXPECT_FALSE(CanConnect("127.0.0.1", closed, milliseconds(2000)));
  // The closed port is reused here so that only the name lookup can fail.
  EXPECT_FALSE(CanConnect("not a host name", closed, milliseconds(2000)));
}

TEST(LocalAddressTest, ListsLoopbackLast) {
  const std::vector<std::string> addresses = LocalIpv4Addresses();
  ASSERT_FALSE(addresses.empty());
  EXPECT_EQ(addresses.back().rfind("127.", 0), 0u);
  const std::string primary = PrimaryIpv4Address();
  EXPECT_EQ(primary, addresses.size() > 1 ? addresses.front() : "127.0.0.1");
}

}  // namespace
}  // namespace platform::net
