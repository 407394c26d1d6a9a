// The real QvHandSet in a fresh program folder, with the test in the place of
// the gateway: the test's window is given on QvHandSet's command line (a
// gateway that runs already), writes T1.TXT, posts WM_GATE and reads R1.TXT.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <memory>
#include <sstream>

#include "platform/msg/window.h"
#include "platform/text/cp936.h"
#include "tests/e2e/running_program.h"
#include "tests/e2e/suite_app_dir.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using platform::msg::Message;
using platform::msg::Window;

constexpr std::uint32_t kWmGate = 0x0500;

std::string Gbk(std::string_view utf8) {
  return platform::text::ToGbk(utf8).bytes();
}

class BackendGateTest : public testing::Test {
 protected:
  void SetUp() override {
    app_.AddProgram("QvHandSet");
    app_.WriteFile("SystemSet/handSet.ini", "[HandSetInfo]\r\nStartWait=0\r\n");
    // The gateway makes the folder "txt\" at its start.
    std::filesystem::create_directories(app_.path() / "txt");
  }

  void TearDown() override {
    if (HasFailure()) {
      std::fprintf(
          stderr, "===== output of the programs\n%s\n===== files\n%s\n",
          backend_ ? backend_->output().c_str() : "", app_.LogsText().c_str());
    }
  }

  // QvHandSet with the test's window as the running gateway; it answers with
  // WM_GATE (own window, own window).
  void StartBackendWithGateway() {
    backend_ = std::make_unique<RunningProgram>(
        app_.path() / "QvHandSet",
        std::vector<std::string>{std::to_string(gateway_.handle())},
        app_.path());
    const auto hello =
        Receive([](const Message& m) { return m.msg == kWmGate; });
    ASSERT_TRUE(hello) << "QvHandSet never told the gateway its window";
    EXPECT_EQ(hello->wparam, hello->lparam);
    EXPECT_EQ(static_cast<std::int64_t>(hello->sender_window), hello->lparam);
    backend_window_ = hello->sender_window;
  }

  // The next message for the test's window that `wanted` accepts.
  std::optional<Message> Receive(
      const std::function<bool(const Message&)>& wanted,
      std::chrono::milliseconds deadline = kDeadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      const auto message =
          gateway_.Wait(std::min<std::chrono::milliseconds>(left, 200ms));
      if (backend_) backend_->output();  // keep its pipe drained
      if (message && wanted(*message)) return message;
    }
    return std::nullopt;
  }

  void Post(std::int64_t wparam, std::int64_t lparam) {
    ASSERT_TRUE(gateway_.Post(backend_window_, kWmGate, wparam, lparam));
  }

  // One gate exchange as the gateway runs it: the request file, WM_GATE
  // (0, 1), the answer-ready message, the answer file.
  std::optional<std::string> Exchange(std::string_view request) {
    app_.WriteFile("txt/T1.TXT", request);
    Post(0, 1);
    const auto ready = Receive(
        [](const Message& m) { return m.msg == kWmGate && m.lparam == 1; });
    if (!ready) return std::nullopt;
    return app_.ReadFile("txt/R1.TXT");
  }

  // The back-end handles its messages in order: once an echo is back, every
  // message posted before it has been handled.
  void Settle() {
    Post(0, 10);
    ASSERT_TRUE(Receive(
        [](const Message& m) { return m.msg == kWmGate && m.lparam == 10; }));
  }

  SuiteAppDir app_;
  Window gateway_ = Window::Create();
  std::unique_ptr<RunningProgram> backend_;
  platform::msg::WindowHandle backend_window_ = 0;
};

TEST_F(BackendGateTest, AnswersEchoAndUnknownCodesByteForByte) {
  StartBackendWithGateway();
  struct Case {
    const char* why;
    std::string request;
    std::string answer;
  };
  const Case cases[] = {
      {"GT is an echo: the request comes back as it was sent",
       "GT   0028\r\n0012    00000123\r\n" + Gbk("划菜") + "\r\n",
       "GT   0028\r\n0012    00000123\r\n" + Gbk("划菜") + "\r\n"},
      {"an echo keeps line 1 in lower case", "tkt  0001\r\n0012\r\n",
       "tkt  0001\r\n0012\r\n"},
      {"a code the back-end does not serve", "HYKK 0001\r\n0012\r\n",
       "HYKK 0001\r\n" + Gbk("HYKK此功能未启用.") + "\r\n"},
      {"its header is upper case, its code as sent",
       "yd   " + Gbk("前台") + "\r\n",
       "YD   " + Gbk("前台") + "\r\n" + Gbk("yd此功能未启用.") + "\r\n"},
      {"an empty request gets an empty answer", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(Exchange(c.request), c.answer);
  }
}

TEST_F(BackendGateTest, EchoesTenAndElevenAndNeverRunsACommandTwice) {
  StartBackendWithGateway();
  ASSERT_EQ(Exchange("GT   0028\r\n"), "GT   0028\r\n");
  std::filesystem::remove(app_.path() / "txt" / "R1.TXT");

  Post(0, 11);
  ASSERT_TRUE(Receive(
      [](const Message& m) { return m.msg == kWmGate && m.lparam == 11; }));
  // The gateway's own direction, and a gateway announcing itself again (as a
  // restarted one does), are no requests.
  Post(0, 20);
  Post(0, gateway_.handle());
  Settle();
  EXPECT_FALSE(app_.Exists("txt/R1.TXT"));
  // Exactly one request reached the request log.
  const std::string& output = backend_->output();
  EXPECT_EQ(output.find("GT   0028"), output.rfind("GT   0028")) << output;
}

TEST_F(BackendGateTest, TakesRequestsOnlyFromItsGateway) {
  StartBackendWithGateway();
  app_.WriteFile("txt/T1.TXT", "GT   0028\r\n");
  Window stranger = Window::Create();
  ASSERT_TRUE(stranger.Post(backend_window_, kWmGate, 0, 1));
  ASSERT_TRUE(stranger.Post(backend_window_, platform::msg::kWmClose, 0, 0));
  Settle();
  EXPECT_FALSE(app_.Exists("txt/R1.TXT"));
  EXPECT_FALSE(stranger.Wait(0ms));
  EXPECT_EQ(Exchange("GT   0028\r\n"), "GT   0028\r\n");  // still running
}

TEST_F(BackendGateTest, NeverLogsTheLoginPassword) {
  StartBackendWithGateway();
  ASSERT_TRUE(Exchange("DL   0001\r\nZMT0101010 1001 secret12\r\n"));
  ASSERT_TRUE(backend_->WaitForOutput("ZMT0101010 1001 ********"));
  EXPECT_EQ(backend_->output().find("secret12"), std::string::npos);
}

TEST_F(BackendGateTest, StoppingTheBackEndClosesTheGateway) {
  StartBackendWithGateway();
  ASSERT_EQ(backend_->Stop(), 0);
  EXPECT_TRUE(Receive(
      [](const Message& m) { return m.msg == platform::msg::kWmClose; }));
}

TEST_F(BackendGateTest, ASecondCopyEndsAndTheFirstKeepsServing) {
  StartBackendWithGateway();
  RunningProgram second(app_.path() / "QvHandSet",
                        {std::to_string(gateway_.handle())}, app_.path());
  EXPECT_EQ(second.WaitForExit(), 0);
  EXPECT_NE(second.output().find("已在运行"), std::string::npos)
      << second.output();
  EXPECT_EQ(Exchange("HJ   0001\r\n0012\r\n"), "HJ   0001\r\n0012\r\n");
}

TEST_F(BackendGateTest, RefusesACommandLineThatIsNoWindow) {
  RunningProgram backend(app_.path() / "QvHandSet", {"abc"}, app_.path());
  EXPECT_EQ(backend.WaitForExit(), 1);
  EXPECT_NE(backend.output().find("abc"), std::string::npos)
      << backend.output();
}

// QvHandSet started without arguments starts the program of ZqName from its
// own folder with its window; here a stand-in that announces itself and ends
// on WM_CLOSE.
TEST_F(BackendGateTest, StartsTheGatewayAndStopsItWhenStopped) {
  app_.AddProgramAs(QV_FAKE_GATEWAY, "FakeZq");
  app_.WriteFile("SystemSet/handSet.ini",
                 "[HandSetInfo]\r\nStartWait=0\r\nZqName=fakezq.exe\r\n");
  backend_ = std::make_unique<RunningProgram>(
      app_.path() / "QvHandSet", std::vector<std::string>{}, app_.path());
  ASSERT_TRUE(backend_->WaitUntil([&] { return app_.Exists("started.txt"); }));
  std::istringstream started(*app_.ReadFile("started.txt"));
  platform::msg::WindowHandle backend_window = 0, fake_window = 0;
  pid_t fake_pid = 0;
  started >> backend_window >> fake_window >> fake_pid;
  EXPECT_NE(backend_window, 0u);

  EXPECT_EQ(backend_->Stop(), 0);
  EXPECT_TRUE(app_.Exists("closed.txt"));  // it was told, not killed
  EXPECT_NE(::kill(fake_pid, 0), 0);       // and QvHandSet waited for its end
}

}  // namespace
}  // namespace e2e
