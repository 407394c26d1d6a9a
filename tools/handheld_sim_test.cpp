// The simulator against a real gateway: a request in GBK and in UTF-16LE.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/proc/process.h"
#include "tests/build_tree.h"
#include "tools/handheld_client.h"
#include "tools/loopback_port.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads while the simulator runs, then once more after it exits, so output written between the
// last poll and the exit is kept.
std::string RunToEnd(platform::proc::Process& process) {
  std::string output;
  while (process.IsRunning()) {
    output += process.ReadOutput();
    (void)process.WaitFor(50ms);
  }
  return output + process.ReadOutput();
}

TEST(HandheldSimTest, SendsAnsiAndUtf16AndPrintsTheReply) {
  std::string pattern = (fs::temp_directory_path() / "qv-sim-XXXXXX").string();
  // mkdtemp fills in the XXXXXX of pattern in place, hence the writable data(); the gateway runs
  // from its own copy in this scratch folder.
  const fs::path app = ::mkdtemp(pattern.data());
  fs::copy_file(fs::path(QV_APP_DIR) / "ZQ", app / "ZQ");
  const tools::LoopbackPort held;
  const std::uint16_t port = held.number();
  ::setenv("QV_ZQ_PORT", std::to_string(port).c_str(), 1);
  // The port reaches ZQ only through QV_ZQ_PORT, which is unset right after Start so later
  // processes do not see it.
  platform::proc::Process zq = platform::proc::Process::Start(app / "ZQ", {});
  ::unsetenv("QV_ZQ_PORT");

  // Until the gateway listens.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  // Retries the connection every 20 ms and fails the test after 30 s.
  for (;;) {
    try {
      (void)tools::HandheldClient::Connect("127.0.0.1", port, 1s);
      break;
    } catch (const std::exception&) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline);
      std::this_thread::sleep_for(20ms);
    }
  }

  platform::proc::StartOptions capture;
  capture.capture_output = true;
  // The same request, first as GBK, then as UTF-16LE; both replies must arrive as UTF-8 describing
  // the unsupported command.
  for (const bool utf16 : {false, true}) {
    SCOPED_TRACE(utf16);
    std::vector<std::string> args = {
        "send", "--port", std::to_string(port), "--xml",
        "<vorlink UID=\"U1\" cmd=\"菜单\" dev=\"pda\"><data/></vorlink>"};
    if (utf16) args.push_back("--utf16");
    platform::proc::Process sim = platform::proc::Process::Start(
        fs::path(QV_APP_DIR) / "handheld_sim", args, capture);
    const std::string output = RunToEnd(sim);
    EXPECT_EQ(sim.exit_code(), 0) << output;
    EXPECT_NE(output.find(
                  "<describe>不支持的指令：菜单</describe></data></vorlink>\n"),
              std::string::npos)
        << output;
  }
  zq.Terminate(30s);
  // The error_code overload keeps a failed cleanup from throwing.
  std::error_code ignored;
  fs::remove_all(app, ignored);
}

}  // namespace
