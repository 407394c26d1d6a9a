#include "backend/service/hand_set_form.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "backend/commands/echo_commands.h"
#include "backend/gate/gate_dispatch.h"
#include "backend/service/request_log.h"
#include "backend/service/run_list.h"
#include "backend/service/server_time.h"
#include "gate/gate_messages.h"
#include "platform/files/atomic_file.h"
#include "platform/text/cp936.h"

namespace backend {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using gate::kGateEcho10;
using gate::kGateEcho11;
using gate::kGateFileReady;
using gate::kGateReverse;
using gate::kWmGate;
using platform::msg::Message;
using platform::msg::Window;

constexpr auto kDeadline = 10s;

// The form with its own real window, and a real window that plays the gateway.
class HandSetFormTest : public testing::Test {
 protected:
  HandSetFormTest() {
    RegisterEchoCommands(commands_);
    run_list_.SetSink([](const RunRow& row) {
      std::fprintf(stderr, "run list: [%s] %s\n", row.source.c_str(),
                   row.text.c_str());
    });
  }
  ~HandSetFormTest() override { fs::remove_all(app_dir_); }

  std::int64_t GatewayHandle() const { return gateway_.handle(); }

  // Hands the next message that reaches the form's window to the form.
  void Deliver() {
    const auto message = window_.Wait(kDeadline);
    ASSERT_TRUE(message) << "no message reached the back-end";
    form_.HandleMessage(*message);
  }
  void PostFrom(const Window& sender, std::uint32_t msg, std::int64_t wparam,
                std::int64_t lparam) {
    ASSERT_TRUE(sender.Post(window_.handle(), msg, wparam, lparam));
    Deliver();
  }
  void Announce() { PostFrom(gateway_, kWmGate, 0, GatewayHandle()); }

  // What the back-end posted to the gateway so far (it answers within the
  // message, so an answer is queued by the time HandleMessage returns).
  std::optional<Message> GatewayReceived() { return gateway_.Wait(0ms); }

  // The gateway writes "txt\T1.TXT"; the back-end finds it without case.
  void WriteRequest(std::string_view bytes) {
    platform::files::WriteFileAtomically(app_dir_ / "txt" / "T1.TXT", bytes);
  }
  fs::path AnswerFile() const { return app_dir_ / "txt" / "R1.TXT"; }
  std::string Answer() const {
    std::ifstream in(AnswerFile(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static fs::path NewAppDir() {
    std::string pattern =
        (fs::temp_directory_path() / "qv-form-XXXXXX").string();
    return ::mkdtemp(pattern.data());
  }

  const fs::path app_dir_ = NewAppDir();
  Window window_ = Window::Create();
  Window gateway_ = Window::Create();
  RunList run_list_{platform::core::SystemClock::Instance()};
  RequestLog request_log_;
  ServerTime server_time_;
  GateCommandTable commands_;
  int notifies_ = 0;
  bool old_gateway_alive_ = true;
  TfrmHandSet form_{HandSetServices{
      window_, commands_, run_list_, request_log_, server_time_, app_dir_,
      [this] { ++notifies_; }, [this](pid_t) { return old_gateway_alive_; }}};
};

TEST_F(HandSetFormTest, AnswersNothingUntilTheGatewayHasAnnouncedItself) {
  WriteRequest("GT   0028\r\n0012\r\n");
  PostFrom(gateway_, kWmGate, 0, kGateFileReady);
  EXPECT_EQ(form_.FPartnerWnd(), 0u);  // a request never names the partner
  EXPECT_FALSE(fs::exists(AnswerFile()));
  EXPECT_FALSE(GatewayReceived());

  Announce();
  EXPECT_EQ(form_.FPartnerWnd(), gateway_.handle());
  EXPECT_FALSE(fs::exists(AnswerFile()));
  EXPECT_FALSE(GatewayReceived());
}

TEST_F(HandSetFormTest, AnswersARequestInR1AndPostsAnswerReady) {
  Announce();
  struct Case {
    const char* why;
    std::string request;
    std::string answer;
  };
  const Case cases[] = {
      {"an echo command answers with its own lines, case kept",
       "gt   0028\r\n0012    00000123\r\n",
       "gt   0028\r\n0012    00000123\r\n"},
      {"an unknown code", "HYKK 0001\r\n0012\r\n",
       "HYKK 0001\r\n" + platform::text::ToGbk("HYKK此功能未启用.").bytes() +
           "\r\n"},
      {"an empty request file gets an empty answer", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    WriteRequest(c.request);
    PostFrom(gateway_, kWmGate, 0, kGateFileReady);
    EXPECT_EQ(Answer(), c.answer);
    const auto answer = GatewayReceived();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->msg, kWmGate);
    EXPECT_EQ(answer->wparam, 0);
    EXPECT_EQ(answer->lparam, kGateFileReady);
    EXPECT_EQ(answer->sender_window, window_.handle());
  }
  EXPECT_EQ(notifies_, 2);
  // The answer replaced the file; nothing else is left in the folder but
  // the back-end's spare copy of the answer (a hidden file).
  int files = 0;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(app_dir_ / "txt")) {
    if (!entry.path().filename().string().starts_with(".")) ++files;
  }
  EXPECT_EQ(files, 2);
}

TEST_F(HandSetFormTest, LogsEveryRequestWithTheLoginPasswordMasked) {
  Announce();
  WriteRequest("DL   0001\r\nZMT0101010 1001 secret12\r\n");
  PostFrom(gateway_, kWmGate, 0, kGateFileReady);
  EXPECT_EQ(request_log_.text(), "DL   0001\r\nZMT0101010 1001 ********\r\n");
  EXPECT_EQ(request_log_.text().find("secret"), std::string::npos);
}

TEST_F(HandSetFormTest, EchoesTenAndElevenWithoutTouchingFiles) {
  Announce();
  WriteRequest("GT   0028\r\n");
  for (const std::int64_t code : {kGateEcho10, kGateEcho11}) {
    SCOPED_TRACE(code);
    PostFrom(gateway_, kWmGate, 0, code);
    const auto echo = GatewayReceived();
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->msg, kWmGate);
    EXPECT_EQ(echo->wparam, 0);
    EXPECT_EQ(echo->lparam, code);
  }
  EXPECT_FALSE(fs::exists(AnswerFile()));
  EXPECT_EQ(request_log_.text(), "");
}

TEST_F(HandSetFormTest, NeverRunsAGateCommandTwice) {
  Announce();
  WriteRequest("GT   0028\r\n");
  PostFrom(gateway_, kWmGate, 0, kGateFileReady);
  ASSERT_TRUE(GatewayReceived());
  fs::remove(AnswerFile());

  // The gateway's own direction and a second announcement are no requests.
  PostFrom(gateway_, kWmGate, 0, kGateReverse);
  Announce();
  EXPECT_FALSE(fs::exists(AnswerFile()));
  EXPECT_FALSE(GatewayReceived());
  EXPECT_EQ(request_log_.text(), "GT   0028\r\n");
  EXPECT_EQ(form_.FPartnerWnd(), gateway_.handle());
}

// A message more than the gateway's requests (one posted twice, or the
// message of a request whose file the next request has replaced) finds the
// request it answered: it is not run again, whatever its command.
TEST_F(HandSetFormTest, ARequestFoundAgainIsNotRunAgain) {
  Announce();
  WriteRequest("GT   0028\r\n0012\r\n");
  PostFrom(gateway_, kWmGate, 0, kGateFileReady);
  ASSERT_TRUE(GatewayReceived());
  PostFrom(gateway_, kWmGate, 0, kGateFileReady);
  EXPECT_FALSE(GatewayReceived());
  EXPECT_EQ(request_log_.text(), "GT   0028\r\n0012\r\n");
  EXPECT_EQ(notifies_, 1);
  ASSERT_EQ(run_list_.rows().size(), 1u);
  EXPECT_EQ(run_list_.rows()[0].source, "System");

  // The next request, the same lines in another file, is run.
  WriteRequest("GT   0028\r\n0012\r\n");
  PostFrom(gateway_, kWmGate, 0, kGateFileReady);
  EXPECT_TRUE(GatewayReceived());
  EXPECT_EQ(notifies_, 2);
}

TEST_F(HandSetFormTest, TakesMessagesOnlyFromThePartnerOnceKnown) {
  Announce();
  WriteRequest("GT   0028\r\n");
  const Window stranger = Window::Create();
  PostFrom(stranger, kWmGate, 0, kGateFileReady);
  PostFrom(stranger, kWmGate, 0, kGateEcho10);
  PostFrom(stranger, platform::msg::kWmClose, 0, 0);
  // Posted without a window of its own: from nobody.
  ASSERT_TRUE(
      platform::msg::PostMessage(window_.handle(), kWmGate, 0, kGateFileReady));
  Deliver();
  EXPECT_FALSE(fs::exists(AnswerFile()));
  EXPECT_FALSE(form_.close_requested());
  EXPECT_EQ(form_.ignored(), 4u);
  EXPECT_FALSE(GatewayReceived());
}

TEST_F(HandSetFormTest, ARestartedGatewayTakesOverOnlyWhenTheOldOneHasEnded) {
  Announce();
  Window second = Window::Create();
  PostFrom(second, kWmGate, 0, second.handle());
  EXPECT_EQ(form_.FPartnerWnd(), gateway_.handle());  // ours still runs

  old_gateway_alive_ = false;
  PostFrom(second, kWmGate, 0, second.handle());
  EXPECT_EQ(form_.FPartnerWnd(), second.handle());
  WriteRequest("GT   0028\r\n");
  PostFrom(gateway_, kWmGate, 0,
           kGateFileReady);  // the old one is not heard
  EXPECT_FALSE(fs::exists(AnswerFile()));
  PostFrom(second, kWmGate, 0, kGateFileReady);
  EXPECT_EQ(Answer(), "GT   0028\r\n");
  const auto answer = second.Wait(0ms);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->lparam, kGateFileReady);
}

TEST_F(HandSetFormTest, AnAnnouncementNamingAnotherWindowIsIgnored) {
  const Window other = Window::Create();
  PostFrom(gateway_, kWmGate, 0, other.handle());
  EXPECT_EQ(form_.FPartnerWnd(), 0u);
}

TEST_F(HandSetFormTest, APartnerFromTheCommandLineIsToldOurWindow) {
  form_.SetPartnerFromCommandLine(gateway_.handle());
  const auto hello = GatewayReceived();
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->msg, kWmGate);
  EXPECT_EQ(hello->wparam, static_cast<std::int64_t>(window_.handle()));
  EXPECT_EQ(hello->lparam, static_cast<std::int64_t>(window_.handle()));
  WriteRequest("TKT  0001\r\n0012\r\n");
  PostFrom(gateway_, kWmGate, 0, kGateFileReady);
  EXPECT_EQ(Answer(), "TKT  0001\r\n0012\r\n");
}

TEST_F(HandSetFormTest, AnAnswerThatCannotBeWrittenTravelsInTheMessage) {
  Announce();
  // Nothing can replace R1.TXT (as on a full disk): a folder with a file
  // where it and the back-end's spare copy of it go.
  fs::create_directories(AnswerFile() / "in-the-way");
  fs::create_directories(
      platform::files::TemporaryFileFor(AnswerFile(), "spare") / "in-the-way");
  WriteRequest("gt   0028\r\n0012    00000123\r\n");
  PostFrom(gateway_, kWmGate, 0, kGateFileReady);
  const auto answer = GatewayReceived();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->lparam, kGateFileReady);
  EXPECT_EQ(answer->bytes, "gt   0028\r\n0012    00000123\r\n");
  EXPECT_TRUE(fs::is_directory(AnswerFile()));
  ASSERT_EQ(run_list_.rows().size(), 1u);  // said once
  EXPECT_EQ(notifies_, 1);
}

TEST_F(HandSetFormTest, AMissingRequestFileIsLoggedAndNotAnswered) {
  Announce();
  PostFrom(gateway_, kWmGate, 0, kGateFileReady);
  EXPECT_FALSE(GatewayReceived());
  EXPECT_FALSE(fs::exists(AnswerFile()));
  ASSERT_EQ(run_list_.rows().size(), 1u);
  EXPECT_EQ(run_list_.rows()[0].source, "System");
  EXPECT_EQ(notifies_, 0);
}

TEST_F(HandSetFormTest, ClosingTellsTheGatewayAndTheGatewayMayCloseUs) {
  Announce();
  form_.FormCloseQuery();
  const auto close = GatewayReceived();
  ASSERT_TRUE(close);
  EXPECT_EQ(close->msg, platform::msg::kWmClose);
  EXPECT_FALSE(form_.close_requested());
  PostFrom(gateway_, platform::msg::kWmClose, 0, 0);
  EXPECT_TRUE(form_.close_requested());
}

}  // namespace
}  // namespace backend
