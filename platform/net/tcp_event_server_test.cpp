/*
 * Tests the event server with a line protocol: LineSessions makes one Session per connection,
 * which buffers bytes until a newline, answers "ok:<line>\n" and records in its owner how the
 * connection ended. The owner's one mutex and condition variable serve both the record of ends and
 * a gate: a "hold" request blocks its serving thread in Hold until Release, so a test can keep a
 * worker busy on purpose. Each test connects real loopback clients, reads replies with ReadLine
 * and waits in WaitEnds for the Ended calls, which may come after the client has already seen its
 * connection close.
 */
#include "platform/net/tcp_event_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace platform::net {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Requests are lines; each is answered with "ok:<line>\n". A line "bye"
// ends the connection after its answer; "hold" waits for the test's gate.
class LineSessions {
 public:
  // The state of one connection: pending_ holds every byte not yet answered, which may be several
  // whole lines followed by a partial one.
  class Session final : public TcpEventServer::Session {
   public:
    explicit Session(LineSessions& owner) : owner_(owner) {}
    // Ready as soon as any newline is buffered, so "a\nb\nc" reports one request ready; the server
    // then calls Serve once per line, asking HasRequest in between.
    bool Received(std::string_view bytes) override {
      pending_.append(bytes);
      return HasRequest();
    }
    bool HasRequest() override {
      return pending_.find('\n') != std::string::npos;
    }
    bool Serve(TcpStream& stream,
               std::chrono::steady_clock::time_point& idle_since) override {
      // Serve runs only after Received or HasRequest found a newline, so end is found. For
      // "a\nb\nc": line is "a" and pending_ becomes "b\nc".
      const std::size_t end = pending_.find('\n');
      const std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      // Blocks before the reply is sent, so the test holds the worker in the middle of a request.
      if (line == "hold") owner_.Hold();
      // Set just before the reply goes, as Session::Serve asks, so this connection counts as idle
      // from before any peer that connects after reading it.
      idle_since = std::chrono::steady_clock::now();
      stream.SendAll("ok:" + line + "\n");
      // "bye" returns false only after its reply was sent, so the connection ends as kServed.
      return line != "bye";
    }
    void Ended(ConnectionEnd why, const std::string&) override {
      owner_.Record(why);
    }
    // Counted against max_held_bytes; in the memory test each small connection holds 100000 bytes
    // here.
    std::size_t held_bytes() const override { return pending_.size(); }

   private:
    LineSessions& owner_;
    std::string pending_;
  };

  // The stream is unused; every session refers to this owner, which each test declares before its
  // server so it outlives every session.
  TcpEventServer::SessionFactory Factory() {
    return [this](TcpStream&) { return std::make_unique<Session>(*this); };
  }
  void Record(ConnectionEnd why) {
    std::lock_guard<std::mutex> lock(mutex_);
    ends_.push_back(why);
    changed_.notify_all();
  }
  // Gives up after 60 s and returns false, so an ASSERT fails instead of hanging the test.
  bool WaitEnds(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, seconds(60),
                             [&] { return ends_.size() >= count; });
  }
  std::vector<ConnectionEnd> ends() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ends_;
  }
  // Counts itself as holding, wakes WaitHolding, then blocks; released_ is never reset, so after
  // Release every later "hold" passes at once.
  void Hold() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++holding_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
  }
  bool WaitHolding(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, seconds(60),
                             [&] { return holding_ >= count; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ConnectionEnd> ends_;
  int holding_ = 0;
  bool released_ = false;
};

TcpEventServerOptions Loopback() {
  TcpEventServerOptions options;
  options.loopback_only = true;
  return options;
}

// Reads one byte at a time so no byte of a later reply is consumed. It stops at the newline, at a
// timeout (no value) or at end of stream (0), returning what it has, so a closed connection gives
// a short text that fails the comparison.
std::string ReadLine(TcpStream& stream) {
  std::string text;
  char byte = 0;
  while (text.empty() || text.back() != '\n') {
    const std::optional<std::size_t> got =
        stream.Receive(std::span<char>(&byte, 1), seconds(60));
    if (!got || *got == 0) break;
    text.push_back(byte);
  }
  return text;
}

// True only for an orderly close (a read of 0); a byte or a timeout gives false, and an exception
// from a reset reaches the caller.
bool PeerClosed(TcpStream& stream) {
  char byte = 0;
  const std::optional<std::size_t> got =
      stream.Receive(std::span<char>(&byte, 1), seconds(60));
  return got && *got == 0;
}

// Reads a line such as "Threads:\t5": substr(8) drops the label and stoi skips the whitespace; -1
// when the line is absent.
int ThreadsOfThisProcess() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

TEST(TcpEventServerTest, ManyConnectionsAreServedByAFewThreads) {
  LineSessions sessions;
  TcpEventServerOptions options = Loopback();
  options.max_workers = 4;
  TcpEventServer server(options, sessions.Factory(), {});
  // Counted before Start, so the difference is the server's threads only.
  const int threads_before = ThreadsOfThisProcess();
  server.Start();
  std::vector<TcpStream> clients;
  for (int i = 0; i < 300; ++i) {
    clients.push_back(
        TcpStream::Connect("127.0.0.1", server.port(), seconds(30)));
  }
  // Every request is sent before any reply is read, so all 300 are waiting at once.
  for (std::size_t i = 0; i < clients.size(); ++i) {
    clients[i].SendAll("n" + std::to_string(i) + "\n");
  }
  for (std::size_t i = 0; i < clients.size(); ++i) {
    EXPECT_EQ(ReadLine(clients[i]), "ok:n" + std::to_string(i) + "\n");
  }
  EXPECT_EQ(server.active_connections(), 300u);
  // The loop and at most the pool's workers, whatever the connections.
  EXPECT_LE(ThreadsOfThisProcess() - threads_before, 1 + 4);
  server.Stop();
  EXPECT_TRUE(sessions.WaitEnds(300));
  EXPECT_EQ(server.active_connections(), 0u);
}

// The bound is 1048576 bytes; 5 × 100000 plus 700000 makes 1200000. The large connection holds the
// most and is closed, leaving 500000, under three quarters of the bound (786432), so no small one
// goes.
TEST(TcpEventServerTest, PastTheHeldBoundTheConnectionHoldingMostIsClosed) {
  LineSessions sessions;
  TcpEventServerOptions options = Loopback();
  options.max_held_bytes = 1 << 20;
  TcpEventServer server(options, sessions.Factory(), {});
  server.Start();
  // Five unfinished requests of 100 kB, then one of 700 kB: 1.2 MB in all.
  std::vector<TcpStream> small;
  for (int i = 0; i < 5; ++i) {
    small.push_back(
        TcpStream::Connect("127.0.0.1", server.port(), seconds(30)));
    small.back().SendAll(std::string(100'000, 'x'));
  }
  TcpStream large = TcpStream::Connect("127.0.0.1", server.port(), seconds(30));
  bool closed = false;
  // The server may reset the connection while the 700 kB are still being written; that counts as
  // closed too.
  try {
    large.SendAll(std::string(700'000, 'y'));
    closed = PeerClosed(large);
  } catch (const std::exception&) {
    closed = true;  // reset while sending or reading
  }
  EXPECT_TRUE(closed);
  ASSERT_TRUE(sessions.WaitEnds(1));
  EXPECT_EQ(sessions.ends(),
            std::vector<ConnectionEnd>{ConnectionEnd::kOverMemory});

  // Those under the bound stay, and a new request is served.
  TcpStream other = TcpStream::Connect("127.0.0.1", server.port(), seconds(30));
  other.SendAll("n\n");
  EXPECT_EQ(ReadLine(other), "ok:n\n");
  // Finishes the first small request: its reply is "ok:", 100000 'x' and a newline, 100004 bytes,
  // so its buffered bytes were kept.
  small[0].SendAll("\n");
  EXPECT_EQ(ReadLine(small[0]).size(), 3 + 100'000 + 1u);
  // The five small connections and `other`.
  EXPECT_EQ(server.active_connections(), 6u);
}

TEST(TcpEventServerTest, RequestsInOneSegmentOrSplitAreAllAnswered) {
  LineSessions sessions;
  TcpEventServer server(Loopback(), sessions.Factory(), {});
  server.Start();
  TcpStream client =
      TcpStream::Connect("127.0.0.1", server.port(), seconds(30));
  // "c" has no newline yet: a and b are answered, c waits.
  client.SendAll("a\nb\nc");
  EXPECT_EQ(ReadLine(client), "ok:a\n");
  EXPECT_EQ(ReadLine(client), "ok:b\n");
  // Completes c and adds bye; both are answered in order, then the server closes.
  client.SendAll("\nbye\n");
  EXPECT_EQ(ReadLine(client), "ok:c\n");
  EXPECT_EQ(ReadLine(client), "ok:bye\n");
  EXPECT_TRUE(PeerClosed(client));
  ASSERT_TRUE(sessions.WaitEnds(1));
  EXPECT_EQ(sessions.ends()[0], ConnectionEnd::kServed);
}

TEST(TcpEventServerTest, IdleConnectionsEndAndTheOldestMakesRoomAtTheCap) {
  LineSessions sessions;
  TcpEventServerOptions options = Loopback();
  options.max_connections = 2;
  std::atomic<int> refused{0};
  TcpEventServer server(
      options, sessions.Factory(),
      [&](const std::string&, const std::string&) { ++refused; });
  server.Start();
  TcpStream oldest =
      TcpStream::Connect("127.0.0.1", server.port(), seconds(30));
  oldest.SendAll("1\n");
  // Reading the reply makes oldest idle from before newer's reply, so oldest is the one idle
  // longest when third arrives at the cap of 2.
  ASSERT_EQ(ReadLine(oldest), "ok:1\n");
  TcpStream newer = TcpStream::Connect("127.0.0.1", server.port(), seconds(30));
  newer.SendAll("2\n");
  ASSERT_EQ(ReadLine(newer), "ok:2\n");
  TcpStream third = TcpStream::Connect("127.0.0.1", server.port(), seconds(30));
  // The oldest is closed to make room instead of third being refused, so refused stays 0.
  EXPECT_TRUE(PeerClosed(oldest));
  third.SendAll("3\n");
  EXPECT_EQ(ReadLine(third), "ok:3\n");
  newer.SendAll("still\n");
  EXPECT_EQ(ReadLine(newer), "ok:still\n");
  ASSERT_TRUE(sessions.WaitEnds(1));
  EXPECT_EQ(sessions.ends()[0], ConnectionEnd::kEvicted);
  EXPECT_EQ(refused.load(), 0);
  server.Stop();

  // The idle time is far beyond the test's pauses between its requests, so
  // that however slow the machine, only silence ends a connection; both
  // connections are silent at once, so the test waits for it once.
  LineSessions idle_sessions;
  TcpEventServerOptions idle_options = Loopback();
  idle_options.idle_timeout = seconds(5);
  TcpEventServer idle_server(idle_options, idle_sessions.Factory(), {});
  idle_server.Start();
  TcpStream quiet =
      TcpStream::Connect("127.0.0.1", idle_server.port(), seconds(30));
  // A connection served and then silent ends the same way; its worker handed
  // it back without waking the loop.
  TcpStream served =
      TcpStream::Connect("127.0.0.1", idle_server.port(), seconds(30));
  // Each request restarts served's idle time; after the third both connections are silent and end
  // within about 5 s.
  for (int i = 0; i < 3; ++i) {
    served.SendAll("x\n");
    ASSERT_EQ(ReadLine(served), "ok:x\n");
  }
  // PeerClosed waits up to 60 s, well past the 5 s idle time.
  EXPECT_TRUE(PeerClosed(quiet));
  EXPECT_TRUE(PeerClosed(served));
  ASSERT_TRUE(idle_sessions.WaitEnds(2));
  EXPECT_EQ(idle_sessions.ends(),
            std::vector<ConnectionEnd>(2, ConnectionEnd::kIdle));
}

// With a cap of 1 and the only connection held mid-request, none is idle to evict, so the newcomer
// is refused once.
TEST(TcpEventServerTest, OverTheCapWithNoneIdleTheNewcomerIsRefused) {
  LineSessions sessions;
  TcpEventServerOptions options = Loopback();
  options.max_connections = 1;
  std::atomic<int> refused{0};
  TcpEventServer server(
      options, sessions.Factory(),
      [&](const std::string&, const std::string&) { ++refused; });
  server.Start();
  TcpStream busy = TcpStream::Connect("127.0.0.1", server.port(), seconds(30));
  busy.SendAll("hold\n");
  ASSERT_TRUE(sessions.WaitHolding(1));
  TcpStream late = TcpStream::Connect("127.0.0.1", server.port(), seconds(30));
  // The notice comes before the close, so the count is already 1 once the close is seen.
  EXPECT_TRUE(PeerClosed(late));
  EXPECT_EQ(refused.load(), 1);
  // Lets the held worker send its reply; the server's destructor then stops it.
  sessions.Release();
  EXPECT_EQ(ReadLine(busy), "ok:hold\n");
}

TEST(TcpEventServerTest, StopWaitsForTheRequestBeingServedAndEndsTheRest) {
  LineSessions sessions;
  TcpEventServer server(Loopback(), sessions.Factory(), {});
  server.Start();
  TcpStream busy = TcpStream::Connect("127.0.0.1", server.port(), seconds(30));
  TcpStream idle = TcpStream::Connect("127.0.0.1", server.port(), seconds(30));
  busy.SendAll("hold\n");
  ASSERT_TRUE(sessions.WaitHolding(1));
  // Stop waits for the held request, which only Release ends, so it runs on another thread and the
  // main thread stays free to release.
  std::thread stopper([&] { server.Stop(); });
  // The idle connection is ended by Stop while the other is still held.
  EXPECT_TRUE(PeerClosed(idle));
  sessions.Release();
  stopper.join();
  ASSERT_TRUE(sessions.WaitEnds(2));
  // The held connection's socket is shut down, so its reply may fail (kFailed); the idle one ends
  // as kStopping.
  for (const ConnectionEnd why : sessions.ends()) {
    EXPECT_TRUE(why == ConnectionEnd::kStopping ||
                why == ConnectionEnd::kFailed);
  }
  EXPECT_EQ(server.active_connections(), 0u);
}

}  // namespace
}  // namespace platform::net
