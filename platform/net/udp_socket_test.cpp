/*
 * Tests UdpSocket and UdpServer over loopback. UdpSocket is checked for a round trip that reports
 * the sender's address and port, a connected socket that accepts only its partner, Receive ending
 * on time-out or interrupt, broadcast being refused until enabled, and raising the receive buffer.
 * UdpServer is checked for answering datagrams, reporting a handler that throws, and stopping from
 * a Receive with no limit.
 */
#include "platform/net/udp_socket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/net/net_error.h"
#include "platform/net/udp_server.h"

namespace platform::net {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(UdpSocketTest, SendsAndReceivesADatagram) {
  UdpSocket server = UdpSocket::Bind(0, true);
  UdpSocket client = UdpSocket::Open();
  // The request includes CR, LF and a control byte, so the test shows the bytes arrive unchanged.
  const std::string request = std::string("DL   0001\r\n") + '\x04';
  client.SendTo("127.0.0.1", server.local_port(), request);
  const std::optional<Datagram> got = server.Receive(seconds(10));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->bytes, request);
  EXPECT_EQ(got->from_address, "127.0.0.1");
  EXPECT_EQ(got->from_port, client.local_port());
}

TEST(UdpSocketTest, ConnectedSocketHearsOnlyItsPartner) {
  UdpSocket partner = UdpSocket::Bind(0, true);
  UdpSocket stranger = UdpSocket::Bind(0, true);
  UdpSocket client = UdpSocket::Bind(0, true);
  client.ConnectTo("127.0.0.1", partner.local_port());

  // The stranger sends first, so without the kernel's filter its datagram would be the first one
  // received.
  stranger.SendTo("127.0.0.1", client.local_port(), "forged answer");
  partner.SendTo("127.0.0.1", client.local_port(), "answer");
  const std::optional<Datagram> got = client.Receive(seconds(10));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->bytes, "answer");
  EXPECT_EQ(got->from_port, partner.local_port());
  EXPECT_FALSE(client.Receive(milliseconds(0)));  // the forged one never queued

  client.Send("request");
  const std::optional<Datagram> at_partner = partner.Receive(seconds(10));
  ASSERT_TRUE(at_partner);
  EXPECT_EQ(at_partner->bytes, "request");
}

TEST(UdpSocketTest, ReceiveEndsOnTimeOutOrInterrupt) {
  UdpSocket socket = UdpSocket::Bind(0, true);
  // On an empty socket a zero time-out returns nullopt at once.
  EXPECT_FALSE(socket.Receive(milliseconds(0)));
  // The interrupt may come before Receive starts or while it waits; the eventfd keeps the count,
  // so Receive returns nullopt either way.
  std::thread other([&socket] { socket.Interrupt(); });
  EXPECT_FALSE(socket.Receive());  // no limit: only the interrupt ends it
  other.join();
}

TEST(UdpSocketTest, BroadcastNeedsToBeEnabled) {
  UdpSocket listener = UdpSocket::Bind(0);
  UdpSocket sender = UdpSocket::Open();
  // The loopback network's broadcast address, the /24 rule's counterpart here.
  EXPECT_THROW(sender.SendTo("127.255.255.255", listener.local_port(), "x"),
               NetError);
  sender.EnableBroadcast();
  sender.SendTo("127.255.255.255", listener.local_port(), "a:12:b:U>");
  const std::optional<Datagram> got = listener.Receive(seconds(10));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->bytes, "a:12:b:U>");
}

TEST(UdpSocketTest, ReceiveBufferCanBeRaised) {
  UdpSocket socket = UdpSocket::Bind(0, true);
  const int before = socket.receive_buffer();
  EXPECT_GT(before, 0);
  // GE and not EQ, because the kernel may grant more than it was asked for or cap the size.
  EXPECT_GE(socket.SetReceiveBuffer(before * 2), before);
}

TEST(UdpServerTest, HandlesEachDatagramAndStops) {
  std::mutex mutex;
  std::vector<std::string> reports;
  UdpServerOptions options;
  options.loopback_only = true;
  UdpServer server(
      options,
      [](const Datagram& datagram, UdpSocket& socket) {
        if (datagram.bytes == "bad")
          throw std::runtime_error("unreadable datagram");
        socket.SendTo(datagram.from_address, datagram.from_port,
                      "re:" + datagram.bytes);
      },
      [&](const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex);
        reports.push_back(what);
      });
  server.Start();
  UdpSocket client = UdpSocket::Open();
  client.ConnectTo("127.0.0.1", server.port());
  // "bad" makes the handler throw; the loop reports it and goes on, so only "one" gets an answer.
  client.Send("bad");
  client.Send("one");
  std::optional<Datagram> got = client.Receive(seconds(10));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->bytes, "re:one");
  server.Stop();  // the thread waits in Receive with no limit
  // Stop has joined the thread, so any report from the loop has already been made.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "unreadable datagram");
  // The server is already stopped, so this call returns without doing anything.
  server.Stop();
}

}  // namespace
}  // namespace platform::net
