// The hostile-client driver in a short run, and the gateway's memory after
// connections with large unfinished requests have closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/tcp_stream.h"
#include "platform/proc/process.h"
#include "tests/build_tree.h"
#include "tools/handheld_client.h"
#include "tools/handheld_requests.h"
#include "tools/stand_in_gateway.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The optimised gateway when the suite's test run names it: the sanitised
// build holds freed memory back on purpose.
std::optional<fs::path> ReleaseGateway() {
  const char* release = std::getenv("QV_RELEASE_APP_DIR");
  if (release == nullptr || !fs::exists(fs::path(release) / "ZQ")) {
    return std::nullopt;
  }
  return fs::path(release) / "ZQ";
}

fs::path AnyGateway() {
  return ReleaseGateway().value_or(fs::path(QV_APP_DIR) / "ZQ");
}

TEST(HostileClientsTest, AShortRunPrintsAndTheRegisteredHandheldIsServed) {
  platform::proc::StartOptions options;
  options.capture_output = true;
  platform::proc::Process driver = platform::proc::Process::Start(
      fs::path(QV_APP_DIR) / "hostile_clients",
      {"--spawn", AnyGateway().string(), "--idle", "150", "--large", "5",
       "--strangers", "100", "--seconds", "3"},
      options);
  std::string output;
  std::optional<int> code;
  const auto deadline = std::chrono::steady_clock::now() + 300s;
  while (!code && std::chrono::steady_clock::now() < deadline) {
    code = driver.WaitFor(200ms);
    output += driver.ReadOutput();
  }
  output += driver.ReadOutput();
  ASSERT_TRUE(code) << output;
  EXPECT_EQ(*code, 0) << output;
  std::printf("%s", output.c_str());
  // Their logins are refused; their checks are answered, as the gateway's
  // own.
  EXPECT_NE(output.find("100 requests, 100 answered, 50 told they are not "
                        "registered"),
            std::string::npos)
      << output;
  // Control and zero bytes in a login's fields are answered, well-formed.
  EXPECT_NE(output.find("logins with control or zero bytes in their fields: "
                        "3 sent, 3 answered, 3 with well-formed replies"),
            std::string::npos)
      << output;
  // Busy as the gateway was, the registered handheld had every answer soon.
  EXPECT_NE(output.find(" 0 unanswered, 0 slower than 2000 ms"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("gateway still running: yes"), std::string::npos)
      << output;
}

// The optimised gateway with a stand-in back-end and a registered handheld
// on its own connection; once the gateway has served it, its own memory is
// in place.
struct ServedGateway {
  explicit ServedGateway(const fs::path& zq)
      : gateway(zq, {{1, "PDA1", "1"}}),
        handheld(
            tools::HandheldClient::Connect("127.0.0.1", gateway.port(), 5s)) {}
  long Rss() const {
    return tools::ProcessMemoryKb(gateway.pid(), "VmRSS").value_or(0);
  }
  // A check of the handheld; whether it was answered.
  bool Check() {
    tools::RequestEnvelope envelope;
    envelope.uid = "PDA1";
    return handheld
        .Exchange(tools::CheckRequest(envelope), tools::HandheldEncoding::kAnsi,
                  30s)
        .has_value();
  }

  tools::StandInGateway gateway;
  tools::HandheldClient handheld;
};

// The memory tests: the optimised gateway served once, its memory then.
class HostileClientsMemoryTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::optional<fs::path> zq = ReleaseGateway();
    if (!zq) GTEST_SKIP() << "needs the optimised gateway (QV_RELEASE_APP_DIR)";
    served_.emplace(*zq);
    ASSERT_TRUE(served_->Check());
    before_ = Rss();
    ASSERT_GT(before_, 0);
  }

  long Rss() const { return served_->Rss(); }
  bool Check() { return served_->Check(); }

  // A connection that sends a request of 900 kB without its end mark;
  // whether all of it was sent before the gateway closed the connection.
  bool SendUnfinished(std::vector<platform::net::TcpStream>& unfinished) {
    static const std::string head =
        "<vorlink UID=\"PDA1\" cmd=\"check\"><data><txt>";
    static const std::string body(900'000, 'y');
    unfinished.push_back(platform::net::TcpStream::Connect(
        "127.0.0.1", served_->gateway.port(), 5s));
    try {
      unfinished.back().SendAll(head);
      unfinished.back().SendAll(body);
      return true;
    } catch (const std::exception&) {
      return false;  // closed by the gateway while sending
    }
  }

  std::optional<ServedGateway> served_;
  long before_ = 0;
};

TEST_F(HostileClientsMemoryTest, TheMemoryOfClosedUnfinishedRequestsGoesBack) {
  const auto rss = [this] { return Rss(); };
  const long before = before_;

  // Twenty requests of 900 kB each without their end mark, below the bound:
  // the gateway keeps them all.
  constexpr int kConnections = 20;
  std::vector<platform::net::TcpStream> unfinished;
  for (int i = 0; i < kConnections; ++i) {
    ASSERT_TRUE(SendUnfinished(unfinished)) << "closed at request " << i;
  }
  // Held by the gateway meanwhile. The highest figure seen counts: a buffer
  // that grows is copied, so the figure dips back as each old copy is freed.
  auto deadline = std::chrono::steady_clock::now() + 60s;
  long held = rss();
  while (held < before + 10'000 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
    held = std::max(held, rss());
  }
  EXPECT_GE(held, before + 10'000);

  unfinished.clear();
  deadline = std::chrono::steady_clock::now() + 60s;
  while (rss() > before + before / 10 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  const long after = rss();
  EXPECT_LE(after, before + before / 10)
      << "before " << before << " kB, held " << held << " kB";
  // It serves on.
  EXPECT_TRUE(Check());
}

TEST_F(HostileClientsMemoryTest, TheMemoryHeldForUnfinishedRequestsIsBounded) {
  const auto rss = [this] { return Rss(); };
  const long before = before_;
  // The default bound of zqkvr.ini [KESTRIM] MaxUnfinishedBytes: 32 MiB.
  constexpr long kBoundKb = 32 << 10;

  // The highest figure seen while 80 requests of 900 kB (70 MB) come without
  // their end mark, a handheld being served between them.
  std::atomic<bool> sending{true};
  std::atomic<long> peak{before};
  std::thread watch([&] {
    while (sending.load()) {
      peak = std::max(peak.load(), rss());
      std::this_thread::sleep_for(5ms);
    }
  });
  std::vector<platform::net::TcpStream> unfinished;
  int answered = 0;
  for (int i = 0; i < 80; ++i) {
    SendUnfinished(unfinished);  // past the bound the gateway closes some
    if (i % 10 == 9 && Check()) ++answered;
  }
  EXPECT_TRUE(Check());
  // 70 MB sent, at most the bound held: at least 40 of them go, once the
  // gateway has read them.
  const auto closed_count = [&unfinished] {
    int closed = 0;
    std::array<char, 4096> chunk;
    for (platform::net::TcpStream& stream : unfinished) {
      try {
        const std::optional<std::size_t> got = stream.Receive(chunk, 0ms);
        closed += got && *got == 0 ? 1 : 0;
      } catch (const std::exception&) {
        ++closed;
      }
    }
    return closed;
  };
  int closed = closed_count();
  for (const auto deadline = std::chrono::steady_clock::now() + 60s;
       closed < 40 && std::chrono::steady_clock::now() < deadline;
       closed = closed_count()) {
    std::this_thread::sleep_for(50ms);
  }
  sending = false;
  watch.join();
  peak = std::max(peak.load(), rss());
  std::printf(
      "gateway memory: before %ld kB, peak %ld kB (bound %ld kB), "
      "%d of 80 unfinished requests closed\n",
      before, peak.load(), kBoundKb, closed);
  EXPECT_EQ(answered, 8);
  EXPECT_GE(closed, 40);
  // The bound, and a buffer being grown when it was passed.
  EXPECT_LE(peak.load(), before + kBoundKb + 4096);
}

}  // namespace
