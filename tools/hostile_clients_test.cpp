// The hostile-client driver in a short run, and the gateway's memory after
// connections with large unfinished requests have closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/tcp_stream.h"
#include "platform/proc/process.h"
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
  // Busy as the gateway was, the registered handheld had every answer soon.
  EXPECT_NE(output.find(" 0 unanswered, 0 slower than 2000 ms"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("gateway still running: yes"), std::string::npos)
      << output;
}

TEST(HostileClientsTest, TheMemoryOfClosedUnfinishedRequestsGoesBack) {
  const std::optional<fs::path> zq = ReleaseGateway();
  if (!zq) GTEST_SKIP() << "needs the optimised gateway (QV_RELEASE_APP_DIR)";
  tools::StandInGateway gateway(*zq, {{1, "PDA1", "1"}});
  const auto rss = [&] {
    return tools::ProcessMemoryKb(gateway.pid(), "VmRSS").value_or(0);
  };
  // The gateway has served a handheld: its own memory is in place.
  tools::HandheldClient handheld =
      tools::HandheldClient::Connect("127.0.0.1", gateway.port(), 5s);
  tools::RequestEnvelope envelope;
  envelope.uid = "PDA1";
  ASSERT_TRUE(handheld.Exchange(tools::CheckRequest(envelope),
                                tools::HandheldEncoding::kAnsi, 30s));
  const long before = rss();
  ASSERT_GT(before, 0);

  // Twenty requests of 900 kB each without their end mark.
  constexpr int kConnections = 20;
  const std::string head = "<vorlink UID=\"PDA1\" cmd=\"check\"><data><txt>";
  const std::string body(900'000, 'y');
  std::vector<platform::net::TcpStream> unfinished;
  for (int i = 0; i < kConnections; ++i) {
    unfinished.push_back(
        platform::net::TcpStream::Connect("127.0.0.1", gateway.port(), 5s));
    unfinished.back().SendAll(head);
    unfinished.back().SendAll(body);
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
  EXPECT_TRUE(handheld.Exchange(tools::CheckRequest(envelope),
                                tools::HandheldEncoding::kAnsi, 30s));
}

}  // namespace
