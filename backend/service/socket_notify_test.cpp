#include "backend/service/socket_notify.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "platform/net/tcp_server.h"

namespace backend {
namespace {

using namespace std::chrono_literals;

TEST(NotifySocketServerTest, SendsTheGreetingToTheListener) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> received;
  platform::net::TcpServerOptions options;
  options.loopback_only = true;
  platform::net::TcpServer listener(options, [&](platform::net::TcpStream& s) {
    std::string bytes;
    char buffer[64];
    while (const auto count = s.Receive(buffer, 10s)) {
      if (*count == 0) break;
      bytes.append(buffer, *count);
    }
    std::lock_guard lock(mutex);
    received.push_back(bytes);
    changed.notify_all();
  });
  listener.Start();
  NotifySocketServer("127.0.0.1", listener.port());
  NotifySocketServer("127.0.0.1", listener.port());
  std::unique_lock lock(mutex);
  ASSERT_TRUE(
      changed.wait_for(lock, 60s, [&] { return received.size() == 2; }));
  EXPECT_EQ(received[0], "#PX#QvHandSet");
  EXPECT_EQ(received[1], "#PX#QvHandSet");
}

TEST(SocketNotifierTest, EachNotifyReachesTheListenerFromItsOwnThread) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> received;
  platform::net::TcpServerOptions options;
  options.loopback_only = true;
  platform::net::TcpServer listener(options, [&](platform::net::TcpStream& s) {
    std::string bytes;
    char buffer[64];
    while (const auto count = s.Receive(buffer, 10s)) {
      if (*count == 0) break;
      bytes.append(buffer, *count);
    }
    std::lock_guard lock(mutex);
    received.push_back(bytes);
    changed.notify_all();
  });
  listener.Start();
  {
    SocketNotifier notifier;
    for (int i = 0; i < 3; ++i) notifier.Notify("127.0.0.1", listener.port());
    notifier.Notify("", listener.port());  // dropped, not queued
    std::unique_lock lock(mutex);
    ASSERT_TRUE(
        changed.wait_for(lock, 60s, [&] { return received.size() == 3; }));
  }
  EXPECT_EQ(received, std::vector<std::string>(3, "#PX#QvHandSet"));
}

TEST(SocketNotifierTest, StopsWithNotifiesToAMissingListenerPending) {
  std::uint16_t port = 0;
  {
    platform::net::TcpServerOptions options;
    options.loopback_only = true;
    platform::net::TcpServer gone(options, [](platform::net::TcpStream&) {});
    gone.Start();
    port = gone.port();
  }
  SocketNotifier notifier(50ms);
  for (int i = 0; i < 100; ++i) notifier.Notify("127.0.0.1", port);
  // The destructor makes at most the merged queue's connections and joins.
}

TEST(NotifySocketServerTest, AMissingListenerChangesNothing) {
  // A port nobody listens on (the listener is gone again).
  std::uint16_t port = 0;
  {
    platform::net::TcpServerOptions options;
    options.loopback_only = true;
    platform::net::TcpServer gone(options, [](platform::net::TcpStream&) {});
    gone.Start();
    port = gone.port();
  }
  EXPECT_NO_THROW(NotifySocketServer("127.0.0.1", port));
  EXPECT_NO_THROW(NotifySocketServer("", 7258));            // no notifier set
  EXPECT_NO_THROW(NotifySocketServer("127.0.0.1", 0));      // no port
  EXPECT_NO_THROW(NotifySocketServer("127.0.0.1", 70000));  // out of range
  EXPECT_NO_THROW(NotifySocketServer("no host.invalid", 7258));
}

}  // namespace
}  // namespace backend
