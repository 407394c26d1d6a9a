#include "platform/net/tcp_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/net/loopback_port.h"
#include "platform/net/net_error.h"
#include "platform/net/reachability.h"

namespace platform::net {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The default bound of 64 is above the 24 clients of ServesManyConnectionsAtOnce, so none of them
// waits for a slot there.
TcpServerOptions Loopback(std::size_t max_connections = 64) {
  TcpServerOptions options;
  options.loopback_only = true;
  options.max_connections = max_connections;
  return options;
}

// Reads until `end` has arrived or the peer closed; returns what came.
std::string ReadUntil(TcpStream& stream, const std::string& end) {
  std::string text;
  char buffer[512];
  // The loop stops once `end` appears anywhere in the text, so bytes that came after it in the
  // same receive are returned as well.
  while (text.find(end) == std::string::npos) {
    const std::optional<std::size_t> got = stream.Receive(buffer, seconds(60));
    // nullopt (60 s with nothing) and 0 (peer closed) both end the loop with what came so far, so
    // a caller that gets "" knows the connection ended without an answer.
    if (!got || *got == 0) break;
    text.append(buffer, *got);
  }
  return text;
}

// Counts the handlers that run at the same time and lets a test wait for a
// number of them.
class Gauge {
 public:
  void Enter() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++now_;
    ++entered_;
    // highest_ keeps the peak of now_, which is what the bounded-connection test checks against
    // its limit of 2.
    highest_ = std::max(highest_, now_);
    // Wakes WaitEntered, whose predicate reads entered_ under the same mutex.
    changed_.notify_all();
  }
  void Leave() {
    std::lock_guard<std::mutex> lock(mutex_);
    --now_;
    ++left_;
    changed_.notify_all();
  }
  bool WaitEntered(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Returns false if 60 s pass before `count` handlers have entered, which the caller turns into
    // a failed assertion rather than a hang.
    return changed_.wait_for(lock, seconds(60),
                             [&] { return entered_ >= count; });
  }
  int highest() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return highest_;
  }
  int left() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return left_;
  }

 private:
  // mutable so the const getters can lock it.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int now_ = 0, highest_ = 0, entered_ = 0, left_ = 0;
};

TEST(TcpServerTest, ServesManyConnectionsAtOnce) {
  TcpServer server(Loopback(), [](TcpStream& connection) {
    const std::string request = ReadUntil(connection, "\n");
    connection.SendAll("echo " + request);
  });
  server.Start();
  constexpr int kClients = 24;
  std::vector<std::string> answers(kClients);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    // i is captured by value so each thread keeps its own index; each thread writes only
    // answers[i], and the main thread reads them only after every join.
    clients.emplace_back([&, i] {
      TcpStream stream =
          TcpStream::Connect("127.0.0.1", server.port(), seconds(10));
      stream.SendAll("handheld " + std::to_string(i) + "\n");
      answers[i] = ReadUntil(stream, "\n");
    });
  }
  for (std::thread& client : clients) client.join();
  for (int i = 0; i < kClients; ++i) {
    EXPECT_EQ(answers[i], "echo handheld " + std::to_string(i) + "\n");
  }
  server.Stop();
}

TEST(TcpServerTest, ConnectionsBeyondTheBoundWaitForAFreeSlot) {
  Gauge gauge;
  TcpServer server(Loopback(2), [&gauge](TcpStream& connection) {
    gauge.Enter();
    connection.SendAll("hi\n");
    ReadUntil(connection, "bye");  // served until the client says bye or closes
    gauge.Leave();
  });
  server.Start();
  TcpStream first = TcpStream::Connect("127.0.0.1", server.port(), seconds(10));
  TcpStream second =
      TcpStream::Connect("127.0.0.1", server.port(), seconds(10));
  EXPECT_EQ(ReadUntil(first, "\n"), "hi\n");
  EXPECT_EQ(ReadUntil(second, "\n"), "hi\n");
  // The third is accepted by the kernel's queue but not served yet.
  TcpStream third = TcpStream::Connect("127.0.0.1", server.port(), seconds(10));
  char byte;
  // The handler's first act is to send "hi", so 100 ms with no byte shows that the third
  // connection's handler has not started.
  EXPECT_FALSE(third.Receive({&byte, 1}, milliseconds(100)));
  EXPECT_EQ(server.active_connections(), 2u);

  // The first handler finds "bye", leaves and frees a slot, which is what lets the third handler
  // run and send its "hi".
  first.SendAll("bye");
  EXPECT_EQ(ReadUntil(third, "\n"), "hi\n");
  // With a bound of 2, no more than two handlers were ever inside at the same time.
  EXPECT_EQ(gauge.highest(), 2);
  server.Stop();
  // Stop has to end the second and third handlers too, which are still blocked in ReadUntil
  // waiting for "bye".
  EXPECT_EQ(gauge.left(), 3);
}

TEST(TcpServerTest, StopEndsAndJoinsEveryConnection) {
  Gauge gauge;
  std::atomic<int> saw_close{0};
  TcpServer server(Loopback(), [&](TcpStream& connection) {
    gauge.Enter();
    char buffer[16];
    // Blocks with no time-out, as a handheld connection waits for a request.
    if (connection.Receive(buffer) == 0u) ++saw_close;
    gauge.Leave();
  });
  server.Start();
  const std::uint16_t port = server.port();
  std::vector<TcpStream> clients;
  for (int i = 0; i < 5; ++i) {
    clients.push_back(TcpStream::Connect("127.0.0.1", port, seconds(10)));
  }
  // Waiting until all five handlers are blocked in Receive makes Stop wake running handlers, not
  // just drop connections that are still queued.
  ASSERT_TRUE(gauge.WaitEntered(5));
  EXPECT_TRUE(server.running());

  server.Stop();
  // Every handler has returned before Stop did.
  EXPECT_EQ(gauge.left(), 5);
  // Each blocked Receive returned 0, the value for a closed or shut-down connection, instead of
  // throwing, so each handler counted a close.
  EXPECT_EQ(saw_close.load(), 5);
  EXPECT_EQ(server.active_connections(), 0u);
  EXPECT_FALSE(server.running());
  // The listening socket is closed as well, so new connections to the old port fail.
  EXPECT_FALSE(CanConnect("127.0.0.1", port, milliseconds(1000)));
  char byte;
  EXPECT_EQ(clients[0].Receive({&byte, 1}, seconds(10)), 0u);  // closed on them
  server.Stop();                                               // idempotent
}

TEST(TcpServerTest, ReportsAFailedHandlerAndServesOn) {
  std::mutex mutex;
  std::vector<std::string> reports;
  TcpServer server(
      Loopback(),
      [](TcpStream& connection) {
        const std::string request = ReadUntil(connection, "\n");
        if (request == "bad\n")
          throw std::runtime_error("cannot parse the request");
        connection.SendAll("ok\n");
      },
      [&](const std::string& peer, const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex);
        reports.push_back(peer + " " + what);
      });
  server.Start();
  {
    TcpStream bad = TcpStream::Connect("127.0.0.1", server.port(), seconds(10));
    bad.SendAll("bad\n");
    // The handler threw before sending, so the client only sees the close and ReadUntil returns
    // "".
    EXPECT_EQ(ReadUntil(bad, "\n"), "");  // closed without an answer
  }
  TcpStream good = TcpStream::Connect("127.0.0.1", server.port(), seconds(10));
  good.SendAll("good\n");
  EXPECT_EQ(ReadUntil(good, "\n"), "ok\n");
  server.Stop();
  // Only the bad connection is reported; the good one adds nothing. The report holds the peer
  // address and the exception's text, joined by a space.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "127.0.0.1 cannot parse the request");
}

TEST(TcpServerTest, ClosesOrderlyWithUnreadBytesLeft) {
  TcpServer server(Loopback(), [](TcpStream& connection) {
    char request[2];
    std::size_t got = 0;
    // Receive may return fewer bytes than asked for, so the loop keeps reading until both request
    // bytes are in.
    while (got < sizeof(request)) {
      got += connection.Receive({request + got, sizeof(request) - got})
                 .value_or(0);
    }
    connection.SendAll("ok\n");  // then returns with the rest unread
  });
  server.Start();
  TcpStream client =
      TcpStream::Connect("127.0.0.1", server.port(), seconds(10));
  // The 3000 'x' bytes are still sitting unread in the server's receive buffer when the handler
  // returns.
  client.SendAll("a\n" + std::string(3000, 'x'));
  EXPECT_EQ(ReadUntil(client, "\n"), "ok\n");
  char byte;
  // A reset here would say the kernel threw unread bytes away with a RST.
  EXPECT_EQ(client.Receive({&byte, 1}, seconds(10)), 0u);
  server.Stop();
}

TEST(TcpServerTest, PortInUseIsRefused) {
  TcpServer first(Loopback(), [](TcpStream&) {});
  first.Start();
  TcpServerOptions same = Loopback();
  same.port = first.port();
  TcpServer second(same, [](TcpStream&) {});
  // The first server still holds the port, so binding it again makes Start throw.
  EXPECT_THROW(second.Start(), NetError);
}

TEST(TcpStreamTest, ReceiveTimesOutAndConnectToClosedPortFails) {
  {
    TcpServer server(Loopback(), [](TcpStream& connection) {
      char buffer[8];
      connection.Receive(buffer);
    });
    server.Start();
    TcpStream stream =
        TcpStream::Connect("localhost", server.port(), seconds(10));
    // "localhost" is resolved by Connect, and the server, being loopback-only, is reached at
    // 127.0.0.1.
    EXPECT_EQ(stream.peer_address(), "127.0.0.1");
    EXPECT_EQ(stream.peer_port(), server.port());
    char byte;
    // A zero time-out only checks for data; the handler sends nothing, so the result is nullopt.
    EXPECT_FALSE(stream.Receive({&byte, 1}, milliseconds(0)));
    stream.Close();
  }
  EXPECT_THROW(
      TcpStream::Connect("127.0.0.1", ClosedLoopbackPort(), seconds(10)),
      NetError);
}

}  // namespace
}  // namespace platform::net
