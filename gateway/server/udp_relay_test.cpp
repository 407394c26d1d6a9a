/*
 * Tests the relay's two pure helpers case by case, then a full round trip on loopback. The round
 * trip uses a registry with one device, a listener on a free port as the target and the relay on
 * another free port. It sends one datagram, receives the rewritten broadcast and checks the
 * console's notice lines.
 */
#include "gateway/server/udp_relay.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "gateway/data/mobile_mgr.h"
#include "gateway/server/server_console_fake.h"
#include "platform/net/udp_socket.h"

namespace gateway::server {
namespace {

// Only the number "12" has a uid, "U"; every other number gets "", which RelayText treats as
// unknown.
std::string UidOf(std::string_view number) { return number == "12" ? "U" : ""; }

TEST(RelayTextTest, RewritesWithTheDevicesUid) {
  struct Case {
    const char* datagram;
    std::optional<std::string> want;
  };
  // In the second case there is no '>', so the prefix is empty and only ":U>" is left.
  const Case cases[] = {
      {"a:12:b>c", "a:12:b:U>"},   // everything from the first '>' on goes
      {"a:12:b", ":U>"},           // no '>': only the uid part
      {"a:13:b>c", std::nullopt},  // a number no device has
      {"a:12", std::nullopt},      // a single ':'
      {"plain", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.datagram);
    EXPECT_EQ(RelayText(c.datagram, UidOf), c.want);
  }
}

TEST(RelayTextTest, TargetsTheSendersSlash24Broadcast) {
  EXPECT_EQ(BroadcastTarget("192.168.1.20"), "192.168.1.255");
  EXPECT_EQ(BroadcastTarget("127.0.0.1"), "127.0.0.255");
  // An IPv6 address has no three dots, so it has no target.
  EXPECT_EQ(BroadcastTarget("fe80::1"), std::nullopt);
}

TEST(UdpRelayTest, BroadcastsTheRewrittenDatagramOnLoopback) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("qv-relay-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The registry lives in a folder named after the process id, which is removed at the end of the
  // test.
  gateway::data::TMobileMgr devices(dir.string());
  const int index = devices.AddDevice("U", "", "12");
  devices.Items(index).Name = "#12";

  // The handhelds' listener; the relay sends to 127.0.0.255, on loopback.
  platform::net::UdpSocket listener = platform::net::UdpSocket::Bind(0);
  FakeServerConsole console;
  UdpRelayOptions options;
  options.port = 0;
  options.loopback_only = true;
  options.target_port = listener.local_port();
  UdpRelay relay(options, devices, console);
  relay.Start();

  platform::net::UdpSocket sender = platform::net::UdpSocket::Open();
  sender.SendTo("127.0.0.1", relay.port(), "a:12:b>c");
  const std::optional<platform::net::Datagram> relayed =
      listener.Receive(std::chrono::seconds(10));
  ASSERT_TRUE(relayed);
  EXPECT_EQ(relayed->bytes, "a:12:b:U>");
  relay.Stop();
  const std::vector<std::string> lower = console.lower();
  // Two notice lines are expected, each after its time text: the incoming datagram, then the
  // relayed one.
  ASSERT_EQ(lower.size(), 2u);
  EXPECT_NE(lower[0].find(", 127.0.0.1 =>> a:12:b>c"), std::string::npos);
  EXPECT_NE(lower[1].find(", 127.0.0.255 <<= a:12:b:U>"), std::string::npos);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace gateway::server
