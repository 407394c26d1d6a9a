// The ZQ program as a back-end sees it: started with the back-end's window
// and a heartbeat window, it announces itself, beats every second, serves a
// handheld, forwards an online order, answers a notice, and stops on WM_CLOSE.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "gate/gate_messages.h"
#include "platform/files/atomic_file.h"
#include "platform/msg/window.h"
#include "platform/msg/window_testing.h"
#include "platform/net/tcp_stream.h"
#include "platform/proc/proc_test_support.h"
#include "platform/proc/process.h"
#include "platform/secret/secret_box.h"
#include "platform/text/cp936.h"
#include "platform/text/utf16.h"
#include "tests/build_tree.h"
#include "tools/handheld_registry.h"
#include "tools/handheld_requests.h"
#include "tools/loopback_port.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::msg::Message;
using platform::msg::Window;

// Waits for `done` with a generous deadline, looking every 20 ms.
bool WaitFor(const std::function<bool()>& done,
             std::chrono::seconds limit = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The next message `wanted` takes; the gateway's pings are echoed meanwhile,
// as a back-end does.
std::optional<Message> WaitForMessage(
    Window& window, const std::function<bool(const Message&)>& wanted) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::optional<Message> message = window.Wait(1s);
    if (message && message->msg == gate::kWmGate &&
        message->lparam == gate::kGateEcho10) {
      window.Post(message->sender_window, gate::kWmGate, 0, gate::kGateEcho10);
    }
    if (message && wanted(*message)) return message;
  }
  return std::nullopt;
}

std::string DayLog(const fs::path& app) {
  std::string text;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(app / "log", error)) {
    text += platform::text::FromGbk(
        platform::text::GbkText(platform::files::ReadFile(entry.path())));
  }
  return text;
}

// Whether process `pid` has ended (and is not a zombie left unreaped).
bool ProcessEnded(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  try {
    const std::string stat =
        platform::files::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() &&
           stat[close + 2] == 'Z';
  } catch (const std::exception&) {
    return true;  // gone meanwhile
  }
}

// The reply to one request on a new connection to `port` from `from`
// ("" when none).
std::string AskOnce(std::uint16_t port, std::string_view request,
                    const std::string& from = "127.0.0.1") {
  try {
    platform::net::TcpStream handheld = tools::ConnectFromLoopback(from, port);
    handheld.SendAll(request);
    std::string reply;
    std::array<char, 4096> chunk;
    while (reply.find("\r\n") == std::string::npos) {
      const auto count = handheld.Receive(chunk, 30s);
      if (!count || *count == 0) break;
      reply.append(chunk.data(), *count);
    }
    return platform::text::FromGbk(platform::text::GbkText(reply));
  } catch (const std::exception&) {
    return "";
  }
}

// The reply to `request` once the gateway on `port` answers ("" when it
// never did).
std::string FirstAnswer(std::uint16_t port, const std::string& request) {
  std::string reply;
  WaitFor([&] {
    reply = AskOnce(port, request);
    return !reply.empty();
  });
  return reply;
}

// Waits until the gateway on `port` answers a `check` of handheld `uid`
// (its port accepts before a login is sent).
bool AnswersCheck(std::uint16_t port, const std::string& uid) {
  return !FirstAnswer(port,
                      "<vorlink UID=\"" + uid +
                          "\" cmd=\"check\" dev=\"pda\"><data/></vorlink>")
              .empty();
}

// The login of waiter 1001 from handheld `uid`.
std::string LoginRequest(const std::string& uid) {
  return "<vorlink UID=\"" + uid +
         "\" cmd=\"login\" dev=\"pda\" seq=\"1\"><data><a>1001</a><b>pw</b>"
         "</data></vorlink>";
}

// What a run of ZQ with options said and how it ended.
struct OptionRun {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs `zq` with `args` to its end, its two streams kept apart in files of
// `streams` (a folder outside the program folder).
OptionRun RunZq(const fs::path& zq, const std::vector<std::string>& args,
                const fs::path& streams) {
  std::vector<std::string> shell = {
      "-c", "o=$1; e=$2; shift 2; exec \"$0\" \"$@\" >\"$o\" 2>\"$e\"",
      zq.string(), (streams / "out").string(), (streams / "err").string()};
  shell.insert(shell.end(), args.begin(), args.end());
  platform::proc::Process run =
      platform::proc::Process::Start("/bin/sh", shell);
  OptionRun result;
  const std::optional<int> code = run.WaitFor(60s);
  if (code) result.code = *code;
  result.out = platform::files::ReadFile(streams / "out");
  result.err = platform::files::ReadFile(streams / "err");
  return result;
}

// The names in `folder`, sorted.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ZqProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qv-zq-XXXXXX").string();
    app_ = ::mkdtemp(pattern.data());
    // AppDir is the program's own folder: the program runs from a copy.
    fs::copy_file(fs::path(QV_APP_DIR) / "ZQ", app_ / "ZQ");
    ::setenv("QV_ZQ_PORT", std::to_string(port_).c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("QV_ZQ_PORT");
    std::error_code gone;
    if (!streams_.empty()) fs::remove_all(streams_, gone);
    if (HasFailure())
      std::fprintf(stderr, "day log:\n%s\n", DayLog(app_).c_str());
    std::error_code ignored;
    fs::remove_all(app_, ignored);
  }
  // ZQ of the program folder with `args`, to its end.
  OptionRun Run(const std::vector<std::string>& args) {
    if (streams_.empty()) {
      std::string pattern =
          (fs::temp_directory_path() / "qv-zq-out-XXXXXX").string();
      streams_ = ::mkdtemp(pattern.data());
    }
    return RunZq(app_ / "ZQ", args, streams_);
  }
  // As Run, while `backend` echoes the gateway's pings as a back-end does
  // between requests: a slow machine's command may outlast the gateway's
  // patience with a silent back-end.
  OptionRun RunAnswering(Window& backend,
                         const std::vector<std::string>& args) {
    std::atomic<bool> done{false};
    std::thread echo([&] {
      while (!done) {
        const std::optional<Message> message = backend.Wait(100ms);
        if (message && message->msg == gate::kWmGate &&
            message->lparam == gate::kGateEcho10) {
          backend.Post(message->sender_window, gate::kWmGate, 0,
                       gate::kGateEcho10);
        }
      }
    });
    OptionRun run = Run(args);
    done = true;
    echo.join();
    return run;
  }

  // zqkvr.ini of store 7 with proxy number 150 and the keys `more`, and a
  // proxy client that keeps what it was given and reports its start at once.
  void WriteProxySite(const std::string& more) const {
    platform::files::WriteFileAtomically(
        app_ / "zqkvr.ini", "[KESTRIM]\r\nUSERID=7\r\nProxyNo=150\r\n" + more);
    platform::files::WriteFileAtomically(
        app_ / "zqfrpc.bin",
        "#!/bin/sh\ncp frpc.ini seen.ini\necho $$ > client.pid\n"
        "echo 'start proxy success'\nexec sleep 100000\n",
        fs::perms::owner_all);
  }

  fs::path app_;
  fs::path streams_;
  tools::LoopbackPort held_port_;
  std::uint16_t port_ = held_port_.number();
};

TEST_F(ZqProcessTest, TalksToItsBackendAndStopsOnWmClose) {
  Window backend = Window::Create();
  Window watchdog = Window::Create();
  platform::proc::Process zq = platform::proc::Process::Start(
      app_ / "ZQ",
      {std::to_string(backend.handle()), std::to_string(watchdog.handle())});

  // The announcement carries the gateway's window.
  const std::optional<Message> hello = WaitForMessage(
      backend, [](const Message& m) { return m.msg == gate::kWmGate; });
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->wparam, 0);
  const auto gateway = static_cast<platform::msg::WindowHandle>(hello->lparam);
  EXPECT_EQ(hello->sender_window, gateway);

  // The heartbeat carries its process id.
  const std::optional<Message> beat = WaitForMessage(
      watchdog, [](const Message& m) { return m.msg == gate::kWmHeartbeat; });
  ASSERT_TRUE(beat);
  EXPECT_EQ(beat->wparam, zq.pid());

  // A handheld is answered.
  std::optional<platform::net::TcpStream> handheld;
  ASSERT_TRUE(WaitFor([&] {
    try {
      handheld = platform::net::TcpStream::Connect("127.0.0.1", port_, 1s);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }));
  handheld->SendAll(
      "<vorlink UID=\"U1\" cmd=\"nosuch\" dev=\"pda\"><data/></vorlink>");
  std::string reply;
  std::array<char, 4096> chunk;
  while (reply.find("\r\n") == std::string::npos) {
    const auto count = handheld->Receive(chunk, 30s);
    ASSERT_TRUE(count && *count > 0);
    reply.append(chunk.data(), *count);
  }
  EXPECT_NE(platform::text::FromGbk(platform::text::GbkText(reply))
                .find("<describe>不支持的指令：nosuch</describe>"),
            std::string::npos);

  // An online order left as t0.txt goes through the back-end into R0.TXT.
  platform::files::WriteFileAtomically(app_ / "txt" / "t0.txt",
                                       "DC   900\r\n0001\r\n");
  ASSERT_TRUE(WaitForMessage(backend, [](const Message& m) {
    return m.msg == gate::kWmGate && m.lparam == gate::kGateFileReady;
  }));
  EXPECT_EQ(platform::files::ReadFile(app_ / "txt" / "T1.TXT"),
            "DC   900\r\n0001\r\n");
  EXPECT_FALSE(fs::exists(app_ / "txt" / "t0.txt"));
  // While the order waits for its answer the heartbeat goes on.
  while (watchdog.Wait(0ms)) {
  }
  for (int beats = 0; beats < 2; ++beats) {
    ASSERT_TRUE(WaitForMessage(watchdog, [](const Message& m) {
      return m.msg == gate::kWmHeartbeat;
    }));
  }
  platform::files::WriteFileAtomically(app_ / "txt" / "R1.TXT",
                                       "DC   900\r\nok\r\n");
  backend.Post(gateway, gate::kWmGate, 0, gate::kGateFileReady);
  ASSERT_TRUE(WaitFor([&] { return fs::exists(app_ / "txt" / "R0.TXT"); }));
  EXPECT_EQ(platform::files::ReadFile(app_ / "txt" / "R0.TXT"),
            "DC   900\r\nok\r\n");

  // A stranger's WM_CLOSE is dropped: only the partner is heard.
  Window stranger = Window::Create();
  stranger.Post(gateway, platform::msg::kWmClose, 0, 0);

  // A notice of the partner is answered through R20.TXT.
  platform::files::WriteFileAtomically(app_ / "txt" / "T20.TXT",
                                       "DXX 0028\r\n0012\r\nhi\r\n");
  backend.Post(gateway, gate::kWmGate, 0, gate::kGateReverse);
  ASSERT_TRUE(WaitForMessage(backend, [](const Message& m) {
    return m.msg == gate::kWmGate && m.lparam == gate::kGateReverse;
  }));
  EXPECT_EQ(platform::files::ReadFile(app_ / "txt" / "R20.TXT"),
            "DXX 0028\r\n1\r\n");

  // The stranger's close came before the notice, yet the handheld is served.
  handheld->SendAll(
      "<vorlink UID=\"U1\" cmd=\"again\" dev=\"pda\"><data/></vorlink>");
  reply.clear();
  while (reply.find("\r\n") == std::string::npos) {
    const auto count = handheld->Receive(chunk, 30s);
    ASSERT_TRUE(count && *count > 0);
    reply.append(chunk.data(), *count);
  }
  EXPECT_NE(reply.find("again"), std::string::npos);

  backend.Post(gateway, platform::msg::kWmClose, 0, 0);
  const std::optional<int> code = zq.WaitFor(30s);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 0);
  const std::string log = DayLog(app_);
  EXPECT_NE(log.find("接口程序关闭！"), std::string::npos);
  EXPECT_NE(log.find(" 关闭！"), std::string::npos);
  EXPECT_TRUE(fs::exists(app_ / "txt" / "付款方式表.txt"));
}

TEST_F(ZqProcessTest, WithoutArgumentsItWarnsAndStopsOnSigterm) {
  platform::proc::Process zq = platform::proc::Process::Start(app_ / "ZQ", {});
  ASSERT_TRUE(WaitFor(
      [&] { return DayLog(app_).find("端口：") != std::string::npos; }));
  const std::string log = DayLog(app_);
  EXPECT_NE(log.find(" H:0 P:0 SN:0"), std::string::npos);
  zq.Terminate(30s);  // SIGTERM: the same orderly stop as WM_CLOSE
  EXPECT_EQ(zq.exit_code(), 0);
  EXPECT_NE(DayLog(app_).find("接口程序关闭！"), std::string::npos);
}

// What a gateway killed earlier left is gone once it has started: the
// temporaries of its atomic writes and its window name; those of a live
// program stay.
TEST_F(ZqProcessTest, RemovesWhatAKilledGatewayLeftAndNothingOfALiveOne) {
  const std::string ended = std::to_string(platform::proc::testing::EndedPid());
  platform::proc::Process live =
      platform::proc::Process::Start("/bin/sleep", {"600"});
  const std::vector<std::string> left = {
      "txt/.T1.TXT." + ended + ".aB3dE9",
      ".zqkvr.ini." + ended + ".x1Y2z3",
      ".ZQ.pid." + ended + ".Qw3Er5",
      "SystemSet/.qvsecret.key." + ended + ".new0f3a9b",
  };
  const std::vector<std::string> kept = {
      "txt/.R1.TXT." + std::to_string(live.pid()) + ".aB3dE9",  // being made
      "txt/.R1.TXT.aB3dE9",     // no pid: the back-end's to judge
      "CaipPic/.1001.jpg.new",  // staged by the menu-board tools
  };
  for (const auto& names : {left, kept}) {
    for (const std::string& name : names)
      platform::files::WriteFileAtomically(app_ / name, "x");
  }
  std::string folder =
      (app_.parent_path() / (app_.filename().string() + "-msg")).string();
  ::mkdir(folder.c_str(), 0700);
  ::setenv("QV_MSG_DIR", folder.c_str(), 1);
  Window live_window = Window::Create();
  const fs::path dead = fs::path(folder) / "2000000003";
  platform::msg::testing::LeaveDeadWindowName(dead);
  platform::proc::Process zq = platform::proc::Process::Start(app_ / "ZQ", {});
  const bool started =
      WaitFor([&] { return DayLog(app_).find("端口：") != std::string::npos; });
  ::unsetenv("QV_MSG_DIR");
  ASSERT_TRUE(started);
  for (const std::string& name : left)
    EXPECT_FALSE(fs::exists(app_ / name)) << name;
  for (const std::string& name : kept)
    EXPECT_TRUE(fs::exists(app_ / name)) << name;
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(
      fs::exists(fs::path(folder) / std::to_string(live_window.handle())));
  EXPECT_NE(DayLog(app_).find("已删除上次运行留下的临时文件 4 个, 窗口 1 个"),
            std::string::npos);
  zq.Terminate(30s);
  fs::remove_all(folder);
}

// A second gateway on the folder (another port) says so in one line and
// ends, leaving the first one's pid file and the folder as they were.
TEST_F(ZqProcessTest, ASecondGatewayOnTheFolderRefusesToStart) {
  platform::proc::Process first =
      platform::proc::Process::Start(app_ / "ZQ", {});
  ASSERT_TRUE(WaitFor([&] {
    return fs::exists(app_ / "ZQ.pid") &&
           !AskOnce(port_, "<vorlink UID=\"U1\" cmd=\"nosuch\"></vorlink>")
                .empty();
  }));
  const std::string pid_file = platform::files::ReadFile(app_ / "ZQ.pid");
  const std::vector<std::string> names = Names(app_);

  const std::uint16_t first_port = port_;
  const tools::LoopbackPort second_port;
  ::setenv("QV_ZQ_PORT", std::to_string(second_port.number()).c_str(), 1);
  const OptionRun second = Run({});
  ::setenv("QV_ZQ_PORT", std::to_string(first_port).c_str(), 1);
  EXPECT_NE(second.code, 0);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(std::count(second.err.begin(), second.err.end(), '\n'), 1)
      << second.err;
  EXPECT_NE(second.err.find("already in this folder"), std::string::npos)
      << second.err;
  EXPECT_NE(second.err.find(std::to_string(first.pid())), std::string::npos)
      << second.err;
  EXPECT_EQ(platform::files::ReadFile(app_ / "ZQ.pid"), pid_file);
  EXPECT_EQ(Names(app_), names);
  // The first one serves on.
  EXPECT_FALSE(
      AskOnce(port_, "<vorlink UID=\"U1\" cmd=\"nosuch\"></vorlink>").empty());
  first.Terminate(30s);
  EXPECT_FALSE(fs::exists(app_ / "ZQ.pid"));
}

// A message folder (QV_MSG_DIR) it cannot use ends the start with one line,
// Chinese first, as the other start problems.
TEST_F(ZqProcessTest, AMessageFolderItCannotUseEndsTheStartWithALine) {
  const fs::path windows = app_ / "windows";
  platform::files::WriteFileAtomically(windows, "a file, no folder");
  const char* kept = std::getenv("QV_MSG_DIR");
  const std::string before = kept != nullptr ? kept : "";
  ::setenv("QV_MSG_DIR", windows.c_str(), 1);
  const OptionRun run = Run({});
  if (kept != nullptr) {
    ::setenv("QV_MSG_DIR", before.c_str(), 1);
  } else {
    ::unsetenv("QV_MSG_DIR");
  }
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(run.err.rfind("ZQ: 消息文件夹 " + windows.string() +
                              " 不能使用 (QV_MSG_DIR) / the message folder " +
                              windows.string() + " cannot be used",
                          0),
            0u)
      << run.err;
}

TEST_F(ZqProcessTest, HelpAndVersionPrintAndExitBeforeAnythingIsOpened) {
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    platform::proc::StartOptions options;
    options.capture_output = true;
    platform::proc::Process zq =
        platform::proc::Process::Start(app_ / "ZQ", {option}, options);
    const std::optional<int> code = zq.WaitFor(30s);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    const std::string output = zq.ReadOutput();
    EXPECT_NE(output.find(std::string_view(option) == "--help" ? "usage: ZQ"
                                                               : "ZQ 1."),
              std::string::npos)
        << output;
    // Nothing was made in the program folder: no log, no gate folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(app_), {}), 1);
  }
}

TEST_F(ZqProcessTest, EndsAndFreesThePortWhenTheProcessThatStartedItIsKilled) {
  // A stand-in back-end that starts the gateway and waits for it.
  platform::proc::Process starter = platform::proc::Process::Start(
      "/bin/sh", {"-c", "\"$0\" & wait", (app_ / "ZQ").string()});
  ASSERT_TRUE(WaitFor([&] {
    return fs::exists(app_ / "ZQ.pid") &&
           !AskOnce(port_, "<vorlink UID=\"U1\" cmd=\"nosuch\"></vorlink>")
                .empty();
  }));
  const pid_t zq = static_cast<pid_t>(
      std::atoi(platform::files::ReadFile(app_ / "ZQ.pid").c_str()));
  ASSERT_GT(zq, 0);
  ASSERT_EQ(::kill(starter.pid(), SIGKILL), 0);
  ASSERT_TRUE(starter.WaitFor(30s));
  EXPECT_TRUE(WaitFor([&] { return ProcessEnded(zq); }));
  EXPECT_TRUE(WaitFor([&] { return !fs::exists(app_ / "ZQ.pid"); }));
  EXPECT_NE(DayLog(app_).find("接口程序关闭！"), std::string::npos);
  // The handheld port is free for the next gateway.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const int reuse = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port_);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address),
            0);
  ::close(fd);
}

TEST_F(ZqProcessTest, WhileTheBackEndDoesNotAnswerGateCommandsAreToldAtOnce) {
  tools::WriteHandheldRegistry(app_, {{1, "PDA1", "1"}});
  Window backend = Window::Create();
  platform::proc::Process zq = platform::proc::Process::Start(
      app_ / "ZQ", {std::to_string(backend.handle())});
  // The back-end takes the announcement and then answers nothing, not even
  // the pings.
  const std::optional<Message> hello = backend.Wait(30s);
  ASSERT_TRUE(hello);
  const auto gateway = static_cast<platform::msg::WindowHandle>(hello->lparam);
  ASSERT_TRUE(WaitFor([&] {
    return DayLog(app_).find("后台程序无应答") != std::string::npos;
  }));
  // Told at once, without a request file: a request left to wait for the
  // back-end would end minutes later with "后台程序没有应答".
  const std::string refused = AskOnce(port_, LoginRequest("PDA1"));
  EXPECT_NE(refused.find("<describe>1001登陆失败,后台程序未运行"),
            std::string::npos)
      << refused;
  // Logins the back-end never saw checked no password: the waiter's
  // allowance is whole.
  for (int i = 0; i < 6; ++i) {
    EXPECT_NE(AskOnce(port_, LoginRequest("PDA1")).find("后台程序未运行"),
              std::string::npos)
        << i;
  }
  EXPECT_FALSE(fs::exists(app_ / "txt" / "T1.TXT"));
  // A local command is answered as ever.
  EXPECT_NE(AskOnce(port_,
                    "<vorlink UID=\"PDA1\" cmd=\"check\" "
                    "dev=\"pda\"><data/></vorlink>")
                .find("<opt"),
            std::string::npos);

  // It answers again: so does the gateway's gate.
  backend.Post(gateway, gate::kWmGate, 0, gate::kGateEcho10);
  ASSERT_TRUE(WaitFor([&] {
    return DayLog(app_).find("后台程序恢复应答") != std::string::npos;
  }));
  backend.Post(gateway, platform::msg::kWmClose, 0, 0);
  EXPECT_TRUE(zq.WaitFor(30s));
}

TEST_F(ZqProcessTest, EveryDayLogLineCarriesTheFullDateAndTime) {
  platform::proc::Process zq = platform::proc::Process::Start(app_ / "ZQ", {});
  ASSERT_TRUE(WaitFor(
      [&] { return DayLog(app_).find("端口：") != std::string::npos; }));
  zq.Terminate(30s);
  const std::string log = DayLog(app_);
  const std::regex dated(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} )");
  std::size_t begin = 0;
  int lines = 0;
  while (begin < log.size()) {
    std::size_t end = log.find('\n', begin);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(begin, end - begin);
    begin = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    ++lines;
    EXPECT_TRUE(std::regex_search(line, dated)) << line;
  }
  EXPECT_GT(lines, 2);
}

TEST_F(ZqProcessTest, RunsTheProxyClientOfItsFolderAndStopsItWithItself) {
  WriteProxySite("ProxyServerAddress=proxy.example\r\nProxyToken=Tok12345\r\n");
  platform::proc::Process zq = platform::proc::Process::Start(app_ / "ZQ", {});
  ASSERT_TRUE(WaitFor([&] {
    return DayLog(app_).find("地址：[proxy.example:10150]") !=
           std::string::npos;
  }));
  EXPECT_FALSE(fs::exists(app_ / "frpc.ini"));
  const std::string seen = platform::files::ReadFile(app_ / "seen.ini");
  EXPECT_NE(seen.find("privilege_token=Tok12345\r\n"), std::string::npos);
  EXPECT_NE(seen.find("[t7]\r\n"), std::string::npos);
  EXPECT_NE(seen.find("local_port=" + std::to_string(port_) + "\r\n"),
            std::string::npos);
  // The address and the token of an older zqkvr.ini moved to the proxy's
  // own settings file, the token protected; neither the settings file nor
  // the tablets' copy of it holds them any longer.
  const std::string settings = platform::files::ReadFile(app_ / "zqkvr.ini");
  EXPECT_EQ(settings.find("Tok12345"), std::string::npos);
  EXPECT_EQ(settings.find("Proxy"), settings.find("ProxyNo=150"));
  EXPECT_EQ(settings.find("proxy.example"), std::string::npos);
  const std::string tablets =
      platform::files::ReadFile(app_ / "CaipPic" / "zqkvr.txt");
  EXPECT_NE(tablets.find("ProxyNo"), std::string::npos);
  EXPECT_EQ(tablets.find("proxy.example"), std::string::npos);
  EXPECT_EQ(tablets.find("ProxyToken"), std::string::npos);
  const std::string proxy =
      platform::files::ReadFile(app_ / "SystemSet" / "zqproxy.ini");
  EXPECT_NE(proxy.find("ProxyServerAddress=proxy.example"), std::string::npos);
  EXPECT_NE(proxy.find("ProxyToken=ENC1:"), std::string::npos);
  EXPECT_EQ(fs::status(app_ / "SystemSet" / "zqproxy.ini").permissions() &
                fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  const pid_t client =
      std::stoi(platform::files::ReadFile(app_ / "client.pid"));
  EXPECT_FALSE(ProcessEnded(client));
  zq.Terminate(30s);
  EXPECT_TRUE(WaitFor([&] { return ProcessEnded(client); }));
}

TEST_F(ZqProcessTest, AProxyAddressWrittenIntoZqkvrAfterTheMoveIsTheOneUsed) {
  // The address and token moved at an earlier start; the installer then
  // wrote new ones into zqkvr.ini.
  fs::create_directories(app_ / "SystemSet");
  platform::files::WriteFileAtomically(
      app_ / "SystemSet" / "zqproxy.ini",
      "[Proxy]\r\nProxyServerAddress=proxy.old\r\nProxyToken=OldTok12\r\n",
      fs::perms::owner_read | fs::perms::owner_write);
  WriteProxySite("ProxyServerAddress=proxy.new\r\nProxyToken=NewTok34\r\n");
  platform::proc::Process zq = platform::proc::Process::Start(app_ / "ZQ", {});
  ASSERT_TRUE(WaitFor(
      [&] { return DayLog(app_).find("地址：[proxy.") != std::string::npos; }));
  const std::string log = DayLog(app_);
  EXPECT_NE(log.find("地址：[proxy.new:10150]"), std::string::npos);
  EXPECT_NE(log.find("ProxyServerAddress -> "), std::string::npos);
  EXPECT_NE(log.find("in place of proxy.old"), std::string::npos);
  EXPECT_EQ(log.find("OldTok"), std::string::npos);  // no token in the log
  EXPECT_EQ(log.find("NewTok"), std::string::npos);
  const std::string seen = platform::files::ReadFile(app_ / "seen.ini");
  EXPECT_NE(seen.find("server_addr=proxy.new\r\n"), std::string::npos);
  EXPECT_NE(seen.find("privilege_token=NewTok34\r\n"), std::string::npos);
  const std::string proxy =
      platform::files::ReadFile(app_ / "SystemSet" / "zqproxy.ini");
  EXPECT_NE(proxy.find("ProxyServerAddress=proxy.new"), std::string::npos);
  EXPECT_EQ(proxy.find("proxy.old"), std::string::npos);
  EXPECT_EQ(platform::files::ReadFile(app_ / "zqkvr.ini").find("proxy.new"),
            std::string::npos);
  zq.Terminate(30s);
}

TEST_F(ZqProcessTest, SecretSettingsInTheClearAreProtectedAtTheStart) {
  platform::files::WriteFileAtomically(
      app_ / "zqkvr.ini",
      "[KESTRIM]\r\nUSERID=7\r\nAliShopKey=ali-shop-key-1\r\n"
      "OrderTitle=Shop\r\nWXShopKey=wx-shop-key-2\r\nIWAPPKEY=\r\n");
  platform::proc::Process zq = platform::proc::Process::Start(app_ / "ZQ", {});
  // No payment, no dialog: the start alone protects them.
  ASSERT_TRUE(WaitFor([&] {
    return DayLog(app_).find("AliShopKey, WXShopKey") != std::string::npos;
  }));
  const std::string settings = platform::files::ReadFile(app_ / "zqkvr.ini");
  EXPECT_EQ(settings.find("-shop-key-"), std::string::npos);
  EXPECT_EQ(DayLog(app_).find("-shop-key-"), std::string::npos);
  EXPECT_NE(settings.find("OrderTitle=Shop\r\n"), std::string::npos);
  EXPECT_NE(settings.find("IWAPPKEY=\r\n"), std::string::npos);  // empty
  EXPECT_EQ(fs::status(app_ / "zqkvr.ini").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  const platform::secret::SecretBox box(app_ / "SystemSet" / "qvsecret.key");
  const auto stored = [&](const std::string& key) {
    const std::size_t at = settings.find(key + "=");
    if (at == std::string::npos) return std::string();
    const std::size_t begin = at + key.size() + 1;
    return settings.substr(begin, settings.find('\r', begin) - begin);
  };
  EXPECT_TRUE(platform::secret::IsProtected(stored("AliShopKey")));
  EXPECT_EQ(box.Unprotect(stored("AliShopKey")), "ali-shop-key-1");
  EXPECT_EQ(box.Unprotect(stored("WXShopKey")), "wx-shop-key-2");
  zq.Terminate(30s);
}

TEST_F(ZqProcessTest, OptionsAnswerOnTheirStreamAndCreateNothing) {
  struct Case {
    std::vector<std::string> args;
    int code;
    bool on_stdout;     // else on stderr
    const char* words;  // a part of what it says
  };
  const Case cases[] = {
      {{"--help"}, 0, true, "--add-handheld UID [NAME]"},
      {{"-h"}, 0, true, "usage: ZQ"},
      {{"--version"}, 0, true, "ZQ 1."},
      {{"-V"}, 0, true, "ZQ 1."},
      {{"-x"}, 2, false, "unknown option -x"},
      {{"--start"}, 2, false, "ZQ: unknown option --start"},
      {{"--help", "more"}, 2, false, "--help takes nothing more"},
      // An option after a window handle is no gateway's command line.
      {{"1234", "--debug"}, 2, false, "unknown option --debug"},
      {{"--add-handheld"}, 2, false, "--add-handheld needs a UID"},
      {{"--add-handheld", "PDA1", "001", "more"}, 2, false, "too many"},
      {{"--remove-handheld"}, 2, false, "needs a UID"},
      {{"--remove-handheld", "PDA1", "PDA2"}, 2, false, "too many"},
      {{"--handhelds", "all"}, 2, false, "--handhelds takes no value"},
      {{"--help"}, 0, true, "--resolve-code CODE paid ORDER_ID"},
      {{"--codes", "all"}, 2, false, "--codes takes no value"},
      {{"--resolve-code", "2812"}, 2, false, "needs CODE paid ORDER_ID"},
      {{"--resolve-code", "2812", "paid", "P1", "P2"}, 2, false, "needs CODE"},
      {{"--resolve-code", "2812", "unpaid", "--force"}, 2, false, "--force"},
      {{"--resolve-code", "2812", "unpaid", "--forced", "why"},
       2,
       false,
       "--force REASON"},
      // A window that is no number would start a gateway for nobody.
      {{"123abc"}, 2, false, "the back-end window is no number: 123abc"},
      {{"123", "9x"},
       2,
       false,
       "the heartbeat window or UDP port is no number: 9x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
    const OptionRun run = Run(c.args);
    EXPECT_EQ(run.code, c.code);
    const std::string& said = c.on_stdout ? run.out : run.err;
    const std::string& silent = c.on_stdout ? run.err : run.out;
    EXPECT_NE(said.find(c.words), std::string::npos) << said;
    EXPECT_EQ(silent, "");
    // No gateway started: no key, log, gate folder or pid file was made.
    EXPECT_EQ(Names(app_), std::vector<std::string>{"ZQ"});
  }
}

TEST_F(ZqProcessTest, HandheldCommandsRefuseWithALineAndExitOne) {
  platform::files::WriteFileAtomically(app_ / "zqkvr.ini",
                                       "[KESTRIM]\r\nMaxDevices=2\r\n");
  ASSERT_EQ(Run({"--add-handheld", "PDA1"}).code, 0);
  const fs::path list = app_ / "zqlist0.dat";
  struct Case {
    std::vector<std::string> args;
    const char* words;  // a part of the refusal
  };
  const Case refusals[] = {
      {{"--add-handheld", "PDA1"}, "设备号已登记，不能保存：PDA1"},
      {{"--add-handheld", "PDA 2"}, "设备号无效：PDA 2"},
      {{"--add-handheld", ""}, "设备号无效"},
      {{"--add-handheld", "-PDA2"}, "设备号无效"},
      {{"--add-handheld", "PDA<2>"}, "设备号无效"},
      {{"--add-handheld", std::string(65, 'A')}, "设备号无效"},
      // The terminal number PDA1 got by default, 001, is taken.
      {{"--add-handheld", "PDA2", "001"},
       "设备名称(编号)重复，不能保存：001，手持设备 PDA1 已用此编号 (terminal "
       "number 001 is held by handheld PDA1)"},
      {{"--add-handheld", "PDA2", "0,2"}, "不能有逗号"},
      {{"--add-handheld", "PDA2", " "}, "设备名称(编号)不能为空！"},
      // The back-end reads the terminal as a number: 1 is PDA1's 001.
      {{"--add-handheld", "PDA2", "1"}, "设备名称(编号)重复，不能保存：1"},
      {{"--add-handheld", "PDA2", "abc"}, "终端号须为 1 至 9999 的整数"},
      {{"--add-handheld", "PDA2", "0"}, "终端号须为 1 至 9999 的整数"},
      {{"--add-handheld", "PDA2", "+2"}, "终端号须为 1 至 9999 的整数"},
      // Line 1 of a gate request carries four columns of it.
      {{"--add-handheld", "PDA2", "12345"}, "终端号须为 1 至 9999 的整数"},
      {{"--remove-handheld", "PDA9"}, "设备号未登记：PDA9"},
      {{"--remove-handheld", "PDA\t1"}, "设备号无效"},
  };
  const auto check = [&](const Case& c) {
    SCOPED_TRACE(c.args.back());
    const std::string before = platform::files::ReadFile(list);
    const OptionRun run = Run(c.args);
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(platform::files::ReadFile(list), before);
  };
  for (const Case& c : refusals) check(c);

  // Without the back-end's handset table the number is taken, and the
  // command says that the back-end checks it at the login.
  const OptionRun unchecked = Run({"--add-handheld", "PDA2", "017"});
  ASSERT_EQ(unchecked.code, 0);
  EXPECT_NE(unchecked.err.find("ZQ: TXT/手持设备表.txt 还没有"),
            std::string::npos)
      << unchecked.err;
  check({{"--add-handheld", "PDA3"}, "设备数已达上限 2"});
  EXPECT_EQ(Run({"--handhelds"}).out, "PDA1\t001\t\t\nPDA2\t017\t\t\n");
  const OptionRun removed = Run({"--remove-handheld", "PDA1"});
  EXPECT_EQ(removed.code, 0);
  EXPECT_NE(removed.out.find("PDA1"), std::string::npos);
  EXPECT_EQ(Run({"--handhelds"}).out, "PDA2\t017\t\t\n");
  // The default is the lowest free number again, not the next registry one.
  ASSERT_EQ(Run({"--add-handheld", "PDA3"}).code, 0);
  EXPECT_EQ(Run({"--handhelds"}).out, "PDA2\t017\t\t\nPDA3\t001\t\t\n");

  // A registry that cannot be read, and no good copy of it: nothing is
  // written over it, and the line names the file.
  platform::files::WriteFileAtomically(list, "garbage");
  fs::remove(app_ / "zqlist0.dat.bak");
  const std::string named = list.string();
  check({{"--add-handheld", "PDA4"}, named.c_str()});
  const OptionRun listed = Run({"--handhelds"});
  EXPECT_EQ(listed.code, 1);
  EXPECT_NE(listed.err.find(list.string()), std::string::npos);
}

TEST_F(ZqProcessTest, CodeCommandsListAndResolveTheChargesOfUnknownOutcome) {
  platform::files::WriteFileAtomically(
      app_ / "zqkvr.ini",
      "[KESTRIM]\r\nOrderTitle=Shop\r\n[CODEPAY]\r\n"
      "2811=sent:20260305140709123000_000|3800|A012|B1|AliPay\r\n"
      "2812=sent:20260305140709124000 20260305140709|1250|A003||AliPay\r\n"
      "2813=paid:P3 20260305140709|1250|A003||AliPay\r\n"
      "2814=sent:N4\r\n");
  EXPECT_EQ(Run({"--codes"}).out,
            "付款码\t商户订单号\t金额\t台号\t账单\t发送时间\n"
            // Sent when its merchant order number says, when the entry
            // has no time of its own.
            "2811\t20260305140709123000_000\t38.00\tA012\tB1\t"
            "2026-03-05 14:07:09\n"
            "2812\t20260305140709124000\t12.50\tA003\t\t2026-03-05 14:07:09\n"
            "2814\tN4\t\t\t\t\n");
  struct Case {
    std::vector<std::string> args;
    const char* words;  // a part of the refusal
  };
  const Case refusals[] = {
      {{"--resolve-code", "2813", "unpaid"}, "支付结果不是未知"},
      {{"--resolve-code", "2819", "unpaid"}, "没有此付款码的记录"},
      {{"--resolve-code", "28=1", "unpaid"}, "付款码无效"},
      {{"--resolve-code", "2811", "paid"}, "paid 需要平台的支付单号"},
      {{"--resolve-code", "2811", "unpaid", "P1"}, "unpaid 不带单号"},
      {{"--resolve-code", "2811", "done", "P1"}, "paid 或 unpaid"},
      {{"--resolve-code", "2811", "paid", "P1|9|X"}, "支付单号无效"},
      // No platform to ask here (no Alipay keys): only a forced word stands.
      {{"--resolve-code", "2812", "unpaid"}, "无法向平台确认"},
      {{"--resolve-code", "2811", "paid", "T2026"}, "无法向平台确认"},
      {{"--resolve-code", "2811", "paid", "T2026", "--force", " \t"},
       "--force 需要原因"},
  };
  const std::string before = platform::files::ReadFile(app_ / "zqkvr.ini");
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.args[1] + " " + c.args[2]);
    const OptionRun run = Run(c.args);
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
    EXPECT_EQ(platform::files::ReadFile(app_ / "zqkvr.ini"), before);
  }
  const OptionRun paid = Run({"--resolve-code", "2811", "paid", "T2026",
                              "--force", "merchant records"});
  EXPECT_EQ(paid.code, 0) << paid.err;
  EXPECT_NE(paid.out.find("2811"), std::string::npos);
  EXPECT_EQ(
      Run({"--resolve-code", "2812", "unpaid", "--force", "refunded"}).code, 0);
  EXPECT_EQ(Run({"--codes"}).out,
            "付款码\t商户订单号\t金额\t台号\t账单\t发送时间\n"
            "2814\tN4\t\t\t\t\n");
  const std::string after = platform::files::ReadFile(app_ / "zqkvr.ini");
  // The payment keeps the bill it was charged for; the unpaid code is gone.
  EXPECT_TRUE(std::regex_search(
      after,
      std::regex("2811=paid:T2026 \\d{14}\\|3800\\|A012\\|B1\\|AliPay\r\n")))
      << after;
  EXPECT_EQ(after.find("2812="), std::string::npos);
  EXPECT_NE(after.find("OrderTitle=Shop\r\n"), std::string::npos);
  // Their log is the day logs' folder's, though no gateway ever ran here.
  EXPECT_FALSE(fs::exists(app_ / "Log"));
  bool logged = false;
  std::error_code missing;
  for (const auto& entry : fs::directory_iterator(app_ / "log", missing)) {
    logged =
        logged || entry.path().filename().string().ends_with("Trovpay.log");
  }
  EXPECT_TRUE(logged);
  // Nothing left to list says so.
  ASSERT_EQ(
      Run({"--resolve-code", "2814", "unpaid", "--force", "refunded"}).code, 0);
  EXPECT_EQ(Run({"--codes"}).out,
            "没有支付结果未知的付款码 (no charge of unknown outcome)\n");
}

// A login of handheld `uid` while the gateway runs for `backend`, answered
// by the back-end with `answer` (by default a login it accepts): the gate
// lines it brought (empty when none came) and the reply.
struct Login {
  std::string lines;
  std::string reply;
};
// `request` from `from`, answered by the back-end with `answer`.
Login Through(Window& backend, platform::msg::WindowHandle gateway,
              const fs::path& app, std::uint16_t port,
              const std::string& request, const std::string& answer,
              const std::string& from) {
  Login login;
  std::thread handheld([&] { login.reply = AskOnce(port, request, from); });
  if (WaitForMessage(backend, [](const Message& m) {
        return m.msg == gate::kWmGate && m.lparam == gate::kGateFileReady;
      })) {
    login.lines = platform::files::ReadFile(app / "txt" / "T1.TXT");
    platform::files::WriteFileAtomically(app / "txt" / "R1.TXT",
                                         platform::text::ToGbk(answer).bytes());
    backend.Post(gateway, gate::kWmGate, 0, gate::kGateFileReady);
  }
  handheld.join();
  return login;
}
Login LoginThrough(Window& backend, platform::msg::WindowHandle gateway,
                   const fs::path& app, std::uint16_t port,
                   const std::string& uid,
                   const std::string& answer = "DL   001\r\n1\r\n",
                   const std::string& from = "127.0.0.1") {
  return Through(backend, gateway, app, port, LoginRequest(uid), answer, from);
}

// ZQ started for `backend`, and the window it announced (0: none came).
platform::proc::Process StartFor(const fs::path& app, Window& backend,
                                 platform::msg::WindowHandle& gateway) {
  platform::proc::Process zq = platform::proc::Process::Start(
      app / "ZQ", {std::to_string(backend.handle())});
  const std::optional<Message> hello = WaitForMessage(
      backend, [](const Message& m) { return m.msg == gate::kWmGate; });
  gateway = hello ? static_cast<platform::msg::WindowHandle>(hello->lparam) : 0;
  return zq;
}

TEST_F(ZqProcessTest, AHandheldAddedByTheCommandLogsInToTheRunningGateway) {
  Window backend = Window::Create();
  platform::msg::WindowHandle gateway = 0;
  platform::proc::Process zq = StartFor(app_, backend, gateway);
  ASSERT_NE(gateway, 0u);
  const std::string login = LoginRequest("PDA7");
  const std::string refused = FirstAnswer(port_, login);
  ASSERT_FALSE(refused.empty());
  EXPECT_NE(refused.find("设备未注册"), std::string::npos) << refused;

  const OptionRun added =
      RunAnswering(backend, {"--add-handheld", "PDA7", "007"});
  ASSERT_EQ(added.code, 0) << added.err;

  // The next login reaches the back-end with the terminal number given.
  const Login accepted = LoginThrough(backend, gateway, app_, port_, "PDA7");
  EXPECT_EQ(accepted.lines.rfind("DL", 0), 0u) << accepted.lines;
  EXPECT_NE(accepted.lines.find("007"), std::string::npos) << accepted.lines;
  EXPECT_NE(accepted.reply.find("<code>0</code>"), std::string::npos)
      << accepted.reply;

  // Thirty wrong passwords of waiter 1001 from thirty addresses, naming
  // both handhelds: five reach the back-end, the others and the right
  // password from a fresh address are refused at once, without a word to
  // the back-end; PDA7, where 1001 logged in, logs in from its address. The
  // waiter, the UIDs and the addresses are one line of the day log.
  ASSERT_EQ(RunAnswering(backend, {"--add-handheld", "PDA8", "008"}).code, 0);
  const std::string spent = "1001登陆失败,1分钟内已试5次密码,请稍候";
  for (int attempt = 1; attempt <= 30; ++attempt) {
    SCOPED_TRACE(attempt);
    const std::string from = "127.0.1." + std::to_string(attempt);
    const char* uid = attempt % 2 == 0 ? "PDA7" : "PDA8";
    if (attempt <= 5) {
      const Login wrong =
          LoginThrough(backend, gateway, app_, port_, uid,
                       std::string(attempt % 2 == 0 ? "DL   007" : "DL   008") +
                           "\r\n1001登陆失败,工号或者密码错误.\r\n",
                       from);
      EXPECT_NE(wrong.reply.find("工号或者密码错误"), std::string::npos)
          << wrong.reply;
    } else {
      EXPECT_NE(AskOnce(port_, LoginRequest(uid), from).find(spent),
                std::string::npos);
    }
  }
  EXPECT_NE(AskOnce(port_, LoginRequest("PDA8"), "127.0.2.1").find(spent),
            std::string::npos);
  EXPECT_NE(LoginThrough(backend, gateway, app_, port_, "PDA7")
                .reply.find("<code>0</code>"),
            std::string::npos);
  const std::string lock_line =
      "waiter 1001: 5 password checks within a minute (wrong ones from UIDs "
      "PDA8, PDA7; addresses 127.0.1.1, 127.0.1.2, 127.0.1.3, 127.0.1.4, "
      "127.0.1.5)";
  const auto lock_lines = [&] {
    const std::string log = DayLog(app_);
    int count = 0;
    for (std::size_t at = log.find(lock_line); at != std::string::npos;
         at = log.find(lock_line, at + 1)) {
      ++count;
    }
    return count;
  };
  ASSERT_TRUE(WaitFor([&] { return lock_lines() > 0; })) << DayLog(app_);
  EXPECT_EQ(lock_lines(), 1);

  // Removed, it is refused again, still without a restart.
  ASSERT_EQ(RunAnswering(backend, {"--remove-handheld", "PDA7"}).code, 0);
  EXPECT_NE(AskOnce(port_, login).find("设备未注册"), std::string::npos);
  backend.Post(gateway, platform::msg::kWmClose, 0, 0);
  EXPECT_TRUE(zq.WaitFor(30s));
}

// A stranger on the network naming a logged-in handheld's UID, with the
// order numbers it will use next, books nothing and takes nothing from it:
// each stranger's order is refused before the back-end, and the handheld's
// own orders with those numbers that follow are all booked. A resume from
// elsewhere reads nothing of the handheld's replies. The handheld at a new
// address logs in again there, which moves the binding.
TEST_F(ZqProcessTest, AStrangerNamingALoggedInUidBooksNothing) {
  Window backend = Window::Create();
  platform::msg::WindowHandle gateway = 0;
  platform::proc::Process zq = StartFor(app_, backend, gateway);
  ASSERT_NE(gateway, 0u);
  ASSERT_EQ(RunAnswering(backend, {"--add-handheld", "PDA7", "007"}).code, 0);
  const std::string victim = "127.0.0.2";
  const std::string stranger = "127.0.0.9";
  ASSERT_NE(LoginThrough(backend, gateway, app_, port_, "PDA7",
                         "DL   007\r\n1\r\n", victim)
                .reply.find("<code>0</code>"),
            std::string::npos);
  int seq = 2;
  const auto order = [&](int number) {
    tools::OrderRow row;
    row.uid = std::to_string(number);
    row.gds = "1001";
    row.price = "12";
    return tools::AddDishRequest({"PDA7", seq++}, "A01", "1001", {row});
  };
  const auto booked = [&](int number, const std::string& from) {
    const Login own = Through(backend, gateway, app_, port_, order(number),
                              "DC   007\r\n点菜成功\r\n", from);
    return own.lines.rfind("DC", 0) == 0 &&
           own.reply.find("errorflag") == std::string::npos &&
           own.reply.find("<msg>") != std::string::npos;
  };
  const struct {
    const char* why;
    std::vector<int> numbers;  // the stranger's, then the handheld's own
  } cases[] = {
      {"an order with the handheld's UID", {2}},
      {"orders with its next numbers", {3, 4, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    for (const int number : c.numbers) {
      const std::string refused = AskOnce(port_, order(number), stranger);
      EXPECT_NE(refused.find("已在别处登录"), std::string::npos) << refused;
    }
    for (const int number : c.numbers) {
      EXPECT_TRUE(booked(number, victim)) << number;
    }
  }
  // The stranger's refusals left the handheld's last reply for its resume,
  // which only the handheld reads; so did a login there the back-end
  // refused.
  EXPECT_NE(AskOnce(port_, order(6), stranger).find("已在别处登录"),
            std::string::npos);
  EXPECT_NE(
      LoginThrough(backend, gateway, app_, port_, "PDA7",
                   "DL   007\r\n1001登陆失败,工号或者密码错误.\r\n", stranger)
          .reply.find("工号或者密码错误"),
      std::string::npos);
  EXPECT_EQ(
      AskOnce(
          port_,
          "<vorlink UID=\"PDA7\" cmd=\"rest\" rest=\"0\" dnt=\"1\"></vorlink>",
          stranger),
      "");
  EXPECT_NE(
      AskOnce(
          port_,
          "<vorlink UID=\"PDA7\" cmd=\"rest\" rest=\"0\" dnt=\"1\"></vorlink>",
          victim)
          .find("<msg>"),
      std::string::npos);

  // A new address (DHCP): refused until the handheld logs in there.
  const std::string moved = "127.0.0.3";
  EXPECT_NE(AskOnce(port_, order(6), moved)
                .find("本手持设备已在别处登录,请在本机重新登录"),
            std::string::npos);
  ASSERT_NE(LoginThrough(backend, gateway, app_, port_, "PDA7",
                         "DL   007\r\n1\r\n", moved)
                .reply.find("<code>0</code>"),
            std::string::npos);
  EXPECT_TRUE(booked(6, moved));
  EXPECT_NE(AskOnce(port_, order(7), victim).find("已在别处登录"),
            std::string::npos);
  backend.Post(gateway, platform::msg::kWmClose, 0, 0);
  EXPECT_TRUE(zq.WaitFor(30s));
}

TEST_F(ZqProcessTest, ALoweredMaxDevicesDeletesNobodyAndRefusesThoseBeyond) {
  platform::files::WriteFileAtomically(app_ / "zqkvr.ini",
                                       "[KESTRIM]\r\nMaxDevices=2\r\n");
  // Five handhelds of an earlier month: the first login starts the month's
  // order numbers and writes the registry whole.
  tools::WriteHandheldRegistry(app_, {{1, "PDA1", "1"},
                                      {2, "PDA2", "2"},
                                      {3, "PDA3", "3"},
                                      {4, "PDA4", "4"},
                                      {5, "PDA5", "5"}});
  const auto registered = [this](const char* file) {
    const std::string xml =
        platform::text::Utf16LeToUtf8(platform::files::ReadFile(app_ / file));
    std::string uids;
    for (const char* uid : {"PDA1", "PDA2", "PDA3", "PDA4", "PDA5"}) {
      if (xml.find("uid=\"" + std::string(uid) + "\"") != std::string::npos)
        uids += uid;
    }
    return uids;
  };
  {
    Window backend = Window::Create();
    platform::msg::WindowHandle gateway = 0;
    platform::proc::Process zq = StartFor(app_, backend, gateway);
    ASSERT_NE(gateway, 0u);
    const std::string beyond = FirstAnswer(port_, LoginRequest("PDA3"));
    ASSERT_FALSE(beyond.empty());
    EXPECT_NE(beyond.find("MaxDevices=2"), std::string::npos) << beyond;
    EXPECT_FALSE(fs::exists(app_ / "txt" / "T1.TXT"));
    const Login first = LoginThrough(backend, gateway, app_, port_, "PDA1");
    EXPECT_NE(first.reply.find("<code>0</code>"), std::string::npos)
        << first.reply;
    for (const char* file : {"zqlist0.dat", "zqlist0.dat.bak"})
      EXPECT_EQ(registered(file), "PDA1PDA2PDA3PDA4PDA5") << file;
    EXPECT_NE(DayLog(app_).find("5 registered handhelds, MaxDevices=2: the "
                                "last 3 are refused"),
              std::string::npos);
    backend.Post(gateway, platform::msg::kWmClose, 0, 0);
    ASSERT_TRUE(zq.WaitFor(30s));
  }
  // Raised again, the cap serves them all.
  platform::files::WriteFileAtomically(app_ / "zqkvr.ini",
                                       "[KESTRIM]\r\nMaxDevices=5\r\n");
  Window backend = Window::Create();
  platform::msg::WindowHandle gateway = 0;
  platform::proc::Process zq = StartFor(app_, backend, gateway);
  ASSERT_NE(gateway, 0u);
  ASSERT_TRUE(AnswersCheck(port_, "PDA3"));
  const Login served = LoginThrough(backend, gateway, app_, port_, "PDA3");
  EXPECT_EQ(served.lines.rfind("DL   3", 0), 0u) << served.lines;
  EXPECT_NE(served.reply.find("<code>0</code>"), std::string::npos)
      << served.reply;
  backend.Post(gateway, platform::msg::kWmClose, 0, 0);
  EXPECT_TRUE(zq.WaitFor(30s));
}

TEST_F(ZqProcessTest, OfTwoHandheldsOfOneHandSetOnlyTheFirstIsServed) {
  // An earlier build registered "003" and "3": both are back-end handset 3.
  tools::WriteHandheldRegistry(app_, {{1, "PDA1", "003"}, {2, "PDA2", "3"}});
  Window backend = Window::Create();
  platform::msg::WindowHandle gateway = 0;
  platform::proc::Process zq = StartFor(app_, backend, gateway);
  ASSERT_NE(gateway, 0u);
  ASSERT_TRUE(AnswersCheck(port_, "PDA2"));

  // Nothing of the later one reaches the back-end: its login, an opening.
  for (const char* command :
       {"cmd=\"login\" dev=\"pda\" seq=\"1\"><data><a>1001</a><b>pw</b>",
        "cmd=\"opendesk\" dev=\"pda\" seq=\"2\"><data><a/><b><desk>A1</desk>"
        "<guests>4</guests><waiter>1001</waiter></b>"}) {
    const std::string refused =
        AskOnce(port_, "<vorlink UID=\"PDA2\" " + std::string(command) +
                           "</data></vorlink>");
    SCOPED_TRACE(refused);
    EXPECT_NE(refused.find("ZQ --remove-handheld PDA2"), std::string::npos);
    EXPECT_NE(refused.find("ZQ --add-handheld PDA2 NUMBER"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(app_ / "txt" / "T1.TXT"));
  // The first is served, and its login's rewrite of the month keeps both.
  const Login first = LoginThrough(backend, gateway, app_, port_, "PDA1");
  EXPECT_NE(first.reply.find("<code>0</code>"), std::string::npos)
      << first.reply;
  const std::string xml = platform::text::Utf16LeToUtf8(
      platform::files::ReadFile(app_ / "zqlist0.dat"));
  EXPECT_NE(xml.find("uid=\"PDA2\""), std::string::npos) << xml;

  const std::string notice =
      "handhelds PDA1 and PDA2 are both back-end handset 3: PDA2 is refused";
  const std::string log = DayLog(app_);
  const std::size_t at = log.find(notice);
  EXPECT_NE(at, std::string::npos);
  EXPECT_EQ(log.find(notice, at + 1), std::string::npos);
  const std::string listed = RunAnswering(backend, {"--handhelds"}).out;
  EXPECT_EQ(listed.substr(0, listed.find('\n')), "PDA1\t003\t\t");
  EXPECT_NE(listed.find("PDA2\t3\t\t\t与 PDA1 是后台的同一台手持设备"),
            std::string::npos)
      << listed;

  // Given its own number, the later one logs in as handset 4, still without
  // a restart.
  ASSERT_EQ(RunAnswering(backend, {"--remove-handheld", "PDA2"}).code, 0);
  ASSERT_EQ(RunAnswering(backend, {"--add-handheld", "PDA2", "004"}).code, 0);
  const Login mended = LoginThrough(backend, gateway, app_, port_, "PDA2");
  EXPECT_NE(mended.lines.find("004"), std::string::npos) << mended.lines;
  EXPECT_NE(mended.reply.find("<code>0</code>"), std::string::npos)
      << mended.reply;
  backend.Post(gateway, platform::msg::kWmClose, 0, 0);
  EXPECT_TRUE(zq.WaitFor(30s));
}

TEST_F(ZqProcessTest, OutOfRangeSettingsReadAsDefaultsAndOldDayLogsGo) {
  // MaxDevices=-1 once locked every handheld out.
  platform::files::WriteFileAtomically(
      app_ / "zqkvr.ini",
      "[KESTRIM]\r\nMaxDevices=-1\r\nIdleSeconds=0\r\nLogKeepDays=30\r\n");
  tools::WriteHandheldRegistry(app_, {{1, "PDA1", "1"}});
  fs::create_directories(app_ / "log");
  for (const char* old : {"KESTRIM20000101.log", "DEBUG20000101.log",
                          "KESTRIM20000101.log.1", "QvHandSet20000101.log"}) {
    platform::files::WriteFileAtomically(app_ / "log" / old, "old\r\n");
  }
  Window backend = Window::Create();
  platform::msg::WindowHandle gateway = 0;
  platform::proc::Process zq = StartFor(app_, backend, gateway);
  ASSERT_NE(gateway, 0u);
  ASSERT_TRUE(AnswersCheck(port_, "PDA1"));

  const Login accepted = LoginThrough(backend, gateway, app_, port_, "PDA1");
  EXPECT_EQ(accepted.lines.rfind("DL", 0), 0u) << accepted.reply;
  EXPECT_NE(accepted.reply.find("<code>0</code>"), std::string::npos)
      << accepted.reply;

  const std::string log = DayLog(app_);
  EXPECT_NE(log.find("MaxDevices=-1 不在 1 至 10000 之间，按默认值 1000"),
            std::string::npos);
  EXPECT_NE(log.find("IdleSeconds=0"), std::string::npos);
  EXPECT_FALSE(fs::exists(app_ / "log" / "KESTRIM20000101.log"));
  EXPECT_FALSE(fs::exists(app_ / "log" / "KESTRIM20000101.log.1"));
  EXPECT_FALSE(fs::exists(app_ / "log" / "DEBUG20000101.log"));
  // The back-end's own logs are its to keep.
  EXPECT_TRUE(fs::exists(app_ / "log" / "QvHandSet20000101.log"));
  backend.Post(gateway, platform::msg::kWmClose, 0, 0);
  EXPECT_TRUE(zq.WaitFor(30s));
}

}  // namespace
