/*
 * Drives a HandheldServer on a free loopback port through real TcpStream clients, with a handler
 * that records each request's text and address, numbers its reply by how many requests it has
 * seen, can hold a request until released, and adds a raw download for "getfile". Each test starts
 * the server with chosen options, writes raw bytes, and judges framing, encoding, resume,
 * download, size, cap, idle and stop handling by what the socket receives, what the handler saw
 * and what the fake console logged. SetUp makes a device store in a temp directory; TearDown
 * removes the server before that directory.
 */
#include "gateway/server/handheld_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "gateway/data/bound_device_fake.h"
#include "gateway/data/mobile_mgr.h"
#include "gateway/server/client_list.h"
#include "gateway/server/server_console_fake.h"
#include "platform/net/net_error.h"
#include "platform/net/tcp_stream.h"
#include "platform/text/cp936.h"
#include "platform/text/utf16.h"

namespace gateway::server {
namespace {

using namespace std::chrono_literals;
using platform::net::TcpStream;

// The UTF-16LE bytes of the text, as a wide handheld sends them.
std::string Utf16(std::string_view utf8) {
  return platform::text::Utf8ToUtf16Le(utf8);
}

// Reads until `end` has arrived; what came, or what came before the peer
// closed (the bool says whether it closed).
std::pair<std::string, bool> ReadUntil(TcpStream& stream,
                                       std::string_view end) {
  std::string got;
  std::array<char, 4096> chunk;
  while (got.find(end) == std::string::npos) {
    // A nullopt count ends the read as not closed, and a zero count as the peer's close, so a
    // silent server fails the expectation instead of blocking the test.
    const std::optional<std::size_t> count = stream.Receive(chunk, 10s);
    if (!count) return {got, false};
    if (*count == 0) return {got, true};
    got.append(chunk.data(), *count);
  }
  return {got, false};
}

// Whether the gateway ends the connection (closed or reset) without sending.
bool PeerCloses(TcpStream& stream) {
  std::array<char, 64> chunk;
  try {
    // Data or a nullopt count means the gateway did not close; a NetError (such as a reset) counts
    // as closed.
    const std::optional<std::size_t> count = stream.Receive(chunk, 10s);
    return count && *count == 0;
  } catch (const platform::net::NetError&) {
    return true;
  }
}

class HandheldServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Named by process id, so test processes running at once do not share one device store.
    dir_ = std::filesystem::temp_directory_path() /
           ("qv-handheld-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    devices_.emplace(dir_.string());
    devices_->AddDevice("U1", "", "12");
    // U1 is bound as logged in from the loopback address the clients use, so the resume test has a
    // device whose pending reply the server can send from.
    gateway::data::BindAsLoggedIn(*devices_, "U1", "127.0.0.1");
  }
  void TearDown() override {
    // The handler captures `this` and uses mutex_ and changed_, which are declared after server_
    // and so would be destroyed before it; resetting first also stops the server before its device
    // store's directory goes.
    server_.reset();
    std::filesystem::remove_all(dir_);
  }

  void Start(HandheldServerOptions options = {}) {
    // Port 0 binds a free port, read back through port() in Connect.
    options.port = 0;
    options.loopback_only = true;
    server_ = std::make_unique<HandheldServer>(
        options, clients_, *devices_, console_,
        [this](std::string_view text, std::string_view address,
               std::string_view) {
          // mutex_ stays held while the request is recorded; for "hold" the wait releases it until
          // ReleaseHeld, keeping that connection's thread inside its request.
          std::unique_lock lock(mutex_);
          seen_.emplace_back(text);
          addresses_.emplace_back(address);
          if (text.find("hold") != std::string_view::npos) {
            ++held_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
          }
          RequestResult result;
          // The first request gets n="1", the second n="2", which lets tests tell the handler's
          // replies apart and count them.
          result.reply =
              "<reply n=\"" + std::to_string(seen_.size()) + "\">回</reply>";
          result.summary = "sum";
          result.device_name = "012";
          // The download test expects exactly these bytes to arrive for a "getfile" request.
          if (text.find("getfile") != std::string_view::npos)
            result.download = "RAW\x01";
          return result;
        });
    server_->Start();
  }
  TcpStream Connect() {
    return TcpStream::Connect("127.0.0.1", server_->port(), 5s);
  }
  std::vector<std::string> seen() {
    const std::lock_guard lock(mutex_);
    return seen_;
  }
  std::vector<std::string> addresses() {
    const std::lock_guard lock(mutex_);
    return addresses_;
  }
  // Waits until `count` requests are held in the handler.
  bool WaitHeld(int count) {
    std::unique_lock lock(mutex_);
    // False after 10 s if fewer than `count` requests got held.
    return changed_.wait_for(lock, 10s, [&] { return held_ >= count; });
  }
  void ReleaseHeld() {
    {
      const std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }
  // Whether a log line holds `part`, waiting for it: a connection's line is
  // written after its peer sees the close.
  bool Logged(std::string_view part) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    do {
      for (const std::string& line : console_.log()) {
        if (line.find(part) != std::string::npos) return true;
      }
      std::this_thread::yield();
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }

  std::filesystem::path dir_;
  std::optional<gateway::data::TMobileMgr> devices_;
  FakeServerConsole console_;
  // Declared after console_, which it takes by reference, since members are built in declaration
  // order.
  ClientList clients_{console_};
  std::unique_ptr<HandheldServer> server_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int held_ = 0;
  bool released_ = false;
  std::vector<std::string> seen_, addresses_;
};

// A whole request: its end mark "</vorlink>" is what the framer cuts on.
const std::string kCheck =
    "<?xml version=\"1.0\"?><vorlink cmd=\"check\"><data/></vorlink>";
// The reply to a connection's first request as an ANSI handheld gets it, in GBK.
const std::string kGbkReply1 =
    platform::text::ToGbk("<reply n=\"1\">回</reply>").bytes();

TEST_F(HandheldServerTest, AnswersAnsiAndUtf16InTheirOwnForm) {
  Start();
  TcpStream ansi = Connect();
  // Split at byte 20 so the framer must join two segments into one request.
  ansi.SendAll(kCheck.substr(0, 20));
  ansi.SendAll(kCheck.substr(20));
  EXPECT_EQ(ReadUntil(ansi, "\r\n").first, kGbkReply1 + "\r\n");

  TcpStream wide = Connect();
  wide.SendAll(Utf16(kCheck));
  // The wide reply ends with the four bytes NUL NUL CR LF, where the ANSI reply ends with CR LF
  // only.
  const std::string want =
      Utf16("<reply n=\"2\">回</reply>") + std::string("\0\0\r\n", 4);
  EXPECT_EQ(ReadUntil(wide, std::string("\0\0\r\n", 4)).first, want);
  EXPECT_EQ(seen().at(1), kCheck);  // the handler sees UTF-8 text
}

TEST_F(HandheldServerTest, TwoRequestsInOneSegmentGetTwoReplies) {
  Start();
  TcpStream stream = Connect();
  // Two requests in one send: reading up to n="2" must also have brought n="1".
  stream.SendAll(kCheck + kCheck);
  const std::string got = ReadUntil(stream, "n=\"2\"").first;
  EXPECT_NE(got.find("n=\"1\""), std::string::npos);
  EXPECT_EQ(seen().size(), 2u);
}

TEST_F(HandheldServerTest, DeclarationAndAddressOfTheRequest) {
  HandheldServerOptions old_version;
  old_version.old_version = true;
  Start(old_version);
  TcpStream stream = Connect();
  // No declaration: with old_version the handler gets the GBK declaration, a blank line and an IP
  // comment with the socket's address put in front.
  stream.SendAll("<vorlink cmd=\"check\"/></vorlink>");
  (void)ReadUntil(stream, "\r\n");
  stream.SendAll(
      "<?xml version=\"1.0\"?><!--IP:10.1.2.3--><vorlink/></vorlink>");
  (void)ReadUntil(stream, "\r\n");
  stream.SendAll("<?xml version=\"1.0\"?><vorlink/></vorlink>");
  (void)ReadUntil(stream, "\r\n");
  const std::vector<std::string> texts = seen();
  EXPECT_EQ(
      texts.at(0),
      "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n\r\n<!--IP:127.0.0.1-->"
      "<vorlink cmd=\"check\"/></vorlink>");
  // The named address holds for the later requests of the connection.
  EXPECT_EQ(addresses(),
            (std::vector<std::string>{"127.0.0.1", "10.1.2.3", "10.1.2.3"}));
}

TEST_F(HandheldServerTest, DisconnectAndCloseAfterReply) {
  Start();
  TcpStream quits = Connect();
  // A disconnect closes the connection without reaching the handler, so seen() holds only the two
  // dnt requests.
  quits.SendAll("<vorlink cmd=\"disconnect\"/></vorlink>");
  EXPECT_TRUE(PeerCloses(quits));

  // dnt="1" in either quote style: the reply is sent, then the connection closed; reading for
  // "never" reads until that close.
  for (const char* dnt : {"dnt=\"1\"", "dnt='1'"}) {
    TcpStream once = Connect();
    once.SendAll(std::string("<vorlink cmd=\"check\" ") + dnt + "/></vorlink>");
    const auto [got, closed] = ReadUntil(once, "never");
    EXPECT_TRUE(closed) << dnt;
    EXPECT_TRUE(got.ends_with("</reply>\r\n")) << dnt;
  }
  EXPECT_EQ(seen().size(), 2u);  // the disconnect reached no handler
}

TEST_F(HandheldServerTest, RestResumesThePendingReply) {
  Start();
  TcpStream stream = Connect();
  stream.SendAll("<vorlink UID=\"U1\" cmd=\"query\"/></vorlink>");
  EXPECT_EQ(ReadUntil(stream, "\r\n").first, kGbkReply1 + "\r\n");
  // rest="3" resends U1's pending reply from byte 3 on, without calling the handler.
  stream.SendAll("<vorlink UID=\"U1\" cmd=\"rest\" rest=\"3\"/></vorlink>");
  EXPECT_EQ(ReadUntil(stream, "\r\n").first, kGbkReply1.substr(3) + "\r\n");
  // Past the end nothing is sent; the connection still serves.
  stream.SendAll("<vorlink UID=\"U1\" cmd=\"rest\" rest=\"999\"/></vorlink>");
  stream.SendAll(kCheck);
  EXPECT_EQ(
      ReadUntil(stream, "\r\n").first,
      platform::text::ToGbk("<reply n=\"2\">回</reply>").bytes() + "\r\n");
  EXPECT_EQ(seen().size(), 2u);
  // The console's second upper line records the resume with UID and offset.
  EXPECT_EQ(console_.upper().at(1), "U1,续传,3");
}

TEST_F(HandheldServerTest, DownloadIsSentRawAndTheNextRequestAnswered) {
  Start();
  TcpStream stream = Connect();
  stream.SendAll("<vorlink cmd=\"getfile\"/></vorlink>");
  EXPECT_EQ(ReadUntil(stream, "\x01").first, "RAW\x01");
  stream.SendAll(kCheck);
  EXPECT_NE(ReadUntil(stream, "\r\n").first.find("n=\"2\""), std::string::npos);
}

TEST_F(HandheldServerTest, OversizedRequestClosesOnlyItsConnection) {
  HandheldServerOptions options;
  options.max_request_bytes = 1000;
  Start(options);
  TcpStream big = Connect();
  // 2000 bytes with no end mark pass the 1000-byte limit before any request is cut.
  big.SendAll("<vorlink>" + std::string(2000, 'x'));
  EXPECT_TRUE(PeerCloses(big));
  TcpStream next = Connect();
  next.SendAll(kCheck);
  EXPECT_NE(ReadUntil(next, "\r\n").first.find("</reply>"), std::string::npos);
  bool logged = false;
  for (const std::string& line : console_.log()) {
    logged = logged ||
             line.find("request larger than 1000 bytes") != std::string::npos;
  }
  EXPECT_TRUE(logged);
}

TEST_F(HandheldServerTest, ConnectionsOverTheCapAreClosedWhenNoneIsIdle) {
  HandheldServerOptions options;
  // With a cap of 1 and the only connection held inside its request, no connection is idle to make
  // room.
  options.max_connections = 1;
  Start(options);
  TcpStream first = Connect();
  first.SendAll("<vorlink cmd=\"hold\"/></vorlink>");
  ASSERT_TRUE(WaitHeld(1));  // the first is inside its request
  TcpStream second = Connect();
  EXPECT_TRUE(PeerCloses(second));
  EXPECT_TRUE(Logged("连接数超过上限 1"));
  ReleaseHeld();
  EXPECT_NE(ReadUntil(first, "\r\n").first.find("</reply>"), std::string::npos);
  first.SendAll(kCheck);
  EXPECT_NE(ReadUntil(first, "\r\n").first.find("</reply>"), std::string::npos);
}

TEST_F(HandheldServerTest, AtTheCapTheLongestIdleConnectionMakesRoom) {
  HandheldServerOptions options;
  options.max_connections = 2;
  Start(options);
  TcpStream oldest = Connect();
  oldest.SendAll(kCheck);
  (void)ReadUntil(oldest, "\r\n");  // answered: now it waits, idle
  // The reply arrives a moment before its thread hands the connection back.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (server_->served_requests() < 1 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  ASSERT_EQ(server_->served_requests(), 1u);
  TcpStream newer = Connect();
  // Half a request: this connection's idle time starts later than the first one's.
  newer.SendAll("<vorlink cmd=");  // half a request, newer than the first
  while (server_->active_connections() < 2 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  ASSERT_EQ(server_->active_connections(), 2u);
  // A third: the connection idle longest goes, the new one is served.
  TcpStream third = Connect();
  third.SendAll(kCheck);
  EXPECT_NE(ReadUntil(third, "\r\n").first.find("</reply>"), std::string::npos);
  EXPECT_TRUE(PeerCloses(oldest));
  EXPECT_TRUE(Logged("空闲最久的连接让出位置"));
  // The evicted connection was the first, so the newer one finishes the request it began and is
  // answered.
  newer.SendAll("\"check\"/></vorlink>");
  EXPECT_NE(ReadUntil(newer, "\r\n").first.find("</reply>"), std::string::npos);
}

TEST_F(HandheldServerTest, AConnectionWithoutARequestForTheIdleTimeIsClosed) {
  HandheldServerOptions options;
  // 200 ms shows in the log as 0 whole seconds; both the silent and the half-sent connection are
  // closed before any request reaches the handler.
  options.idle_timeout = 200ms;
  Start(options);
  TcpStream silent = Connect();
  TcpStream unfinished = Connect();
  unfinished.SendAll("<vorlink cmd=\"check\">");
  EXPECT_TRUE(PeerCloses(silent));
  EXPECT_TRUE(PeerCloses(unfinished));
  EXPECT_TRUE(Logged("连接空闲超过 0 秒，已关闭"));
  EXPECT_TRUE(seen().empty());
}

TEST_F(HandheldServerTest, OneAddressHasOneRecordAndRow) {
  Start();
  TcpStream a = Connect();
  TcpStream b = Connect();
  a.SendAll(kCheck);
  b.SendAll(kCheck);
  (void)ReadUntil(a, "\r\n");
  (void)ReadUntil(b, "\r\n");
  EXPECT_EQ(clients_.size(), 1u);
  ASSERT_EQ(console_.rows().size(), 1u);
  EXPECT_EQ(console_.rows()[0],
            (std::pair<std::string, std::string>{"设备：127.0.0.1", "活动"}));
}

TEST_F(HandheldServerTest, StopEndsConnectionsWaitingForARequest) {
  Start();
  TcpStream idle = Connect();
  // Stop must wake and join a thread waiting on this connection's unfinished request; afterwards
  // no connection is counted and the peer sees the close.
  idle.SendAll("<vorlink");  // half a request: its thread waits
  server_->Stop();           // joins it
  EXPECT_EQ(server_->active_connections(), 0u);
  EXPECT_TRUE(PeerCloses(idle));
}

}  // namespace
}  // namespace gateway::server
