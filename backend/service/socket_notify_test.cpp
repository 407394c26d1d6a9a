#include "backend/service/socket_notify.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/net/tcp_server.h"
#include "tools/loopback_port.h"

namespace backend {
namespace {

using namespace std::chrono_literals;

// A loopback listener that keeps what each connection sent.
class GreetingListener {
 public:
  explicit GreetingListener(std::uint16_t port = 0)
      : server_(Options(port), [this](platform::net::TcpStream& s) {
          std::string bytes;
          char buffer[64];
          while (const auto count = s.Receive(buffer, 10s)) {
            if (*count == 0) break;
            bytes.append(buffer, *count);
          }
          std::lock_guard lock(mutex_);
          received_.push_back(bytes);
          changed_.notify_all();
        }) {
    server_.Start();
  }

  std::uint16_t port() const { return server_.port(); }

  // What `count` connections sent, once they all ended.
  std::vector<std::string> Wait(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 60s, [&] { return received_.size() >= count; });
    return received_;
  }

 private:
  static platform::net::TcpServerOptions Options(std::uint16_t port) {
    platform::net::TcpServerOptions options;
    options.port = port;
    options.loopback_only = true;
    return options;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> received_;
  platform::net::TcpServer server_;
};

TEST(NotifySocketServerTest, SendsTheGreetingToTheListener) {
  GreetingListener listener;
  NotifySocketServer("127.0.0.1", listener.port());
  NotifySocketServer("127.0.0.1", listener.port());
  EXPECT_EQ(listener.Wait(2), std::vector<std::string>(2, "#PX#QvHandSet"));
}

TEST(SocketNotifierTest, EachNotifyReachesTheListenerFromItsOwnThread) {
  GreetingListener listener;
  std::vector<std::string> received;
  {
    SocketNotifier notifier;
    for (int i = 0; i < 3; ++i) notifier.Notify("127.0.0.1", listener.port());
    notifier.Notify("", listener.port());  // dropped, not queued
    received = listener.Wait(3);
  }
  EXPECT_EQ(received, std::vector<std::string>(3, "#PX#QvHandSet"));
}

TEST(SocketNotifierTest, StopsAfterTheLastNotifyStillQueued) {
  // A missing listener: the notifies fail, and stopping still ends.
  {
    const tools::LoopbackPort closed;  // nobody listens there
    SocketNotifier notifier(50ms);
    for (int i = 0; i < 100; ++i) {
      notifier.Notify("127.0.0.1", closed.number());
    }
  }
  // A listener there: however many were still queued, the last one is made
  // before the notifier ends, and never more than were asked for.
  GreetingListener listener;
  {
    SocketNotifier notifier;
    for (int i = 0; i < 100; ++i) notifier.Notify("127.0.0.1", listener.port());
  }
  const std::vector<std::string> received = listener.Wait(1);
  ASSERT_GE(received.size(), 1u);
  EXPECT_LE(received.size(), 100u);
  EXPECT_EQ(received.back(), "#PX#QvHandSet");
}

// A listener that refused is not dialled again after every command: the
// notifies within the pause are dropped, the first one after it connects.
// A second listener's greetings mark the notifies before them as done.
TEST(SocketNotifierTest, LeavesAListenerThatCouldNotBeReachedAloneForAPause) {
  // Nobody listens there until the test does.
  const tools::LoopbackPort held;
  const std::uint16_t port = held.number();
  std::atomic<std::int64_t> seconds{0};
  GreetingListener marker;
  std::unique_ptr<GreetingListener> listener;
  SocketNotifier notifier(300ms, 10s, [&seconds] {
    return std::chrono::steady_clock::time_point(
        std::chrono::seconds(seconds.load()));
  });
  notifier.Notify("127.0.0.1", port);  // refused: nobody listens
  notifier.Notify("127.0.0.1", marker.port());
  ASSERT_EQ(marker.Wait(1).size(), 1u);
  listener = std::make_unique<GreetingListener>(port);
  seconds = 9;
  notifier.Notify("127.0.0.1", port);  // within the pause: dropped
  notifier.Notify("127.0.0.1", marker.port());
  ASSERT_EQ(marker.Wait(2).size(), 2u);
  seconds = 10;
  notifier.Notify("127.0.0.1", port);  // tried again
  ASSERT_EQ(listener->Wait(1).size(), 1u);
  seconds = 11;
  notifier.Notify("127.0.0.1", port);  // it answered: no pause
  notifier.Notify("127.0.0.1", marker.port());
  ASSERT_EQ(marker.Wait(3).size(), 3u);
  EXPECT_EQ(listener->Wait(2), std::vector<std::string>(2, "#PX#QvHandSet"));
}

TEST(NotifySocketServerTest, AMissingListenerChangesNothing) {
  const tools::LoopbackPort closed;  // nobody listens there
  EXPECT_NO_THROW(NotifySocketServer("127.0.0.1", closed.number()));
  EXPECT_NO_THROW(NotifySocketServer("", 7258));            // no notifier set
  EXPECT_NO_THROW(NotifySocketServer("127.0.0.1", 0));      // no port
  EXPECT_NO_THROW(NotifySocketServer("127.0.0.1", 70000));  // out of range
  EXPECT_NO_THROW(NotifySocketServer("no host.invalid", 7258));
}

}  // namespace
}  // namespace backend
