// The ZQ program as a back-end sees it: started with the back-end's window
// and a heartbeat window, it announces itself, beats every second, serves a
// handheld, forwards an online order, answers a notice, and stops on WM_CLOSE.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "gate/gate_messages.h"
#include "platform/files/atomic_file.h"
#include "platform/msg/window.h"
#include "platform/net/tcp_stream.h"
#include "platform/proc/process.h"
#include "platform/text/cp936.h"
#include "tools/handheld_registry.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::msg::Message;
using platform::msg::Window;

std::uint16_t FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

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

// The reply to one request on a new connection to `port` ("" when none).
std::string AskOnce(std::uint16_t port, std::string_view request) {
  try {
    platform::net::TcpStream handheld =
        platform::net::TcpStream::Connect("127.0.0.1", port, 5s);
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

class ZqProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qv-zq-XXXXXX").string();
    app_ = ::mkdtemp(pattern.data());
    // AppDir is the program's own folder: the program runs from a copy.
    fs::copy_file(fs::path(QV_APP_DIR) / "ZQ", app_ / "ZQ");
    port_ = FreePort();
    ::setenv("QV_ZQ_PORT", std::to_string(port_).c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("QV_ZQ_PORT");
    if (HasFailure())
      std::fprintf(stderr, "day log:\n%s\n", DayLog(app_).c_str());
    std::error_code ignored;
    fs::remove_all(app_, ignored);
  }
  fs::path app_;
  std::uint16_t port_ = 0;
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
  const auto asked = std::chrono::steady_clock::now();
  const std::string refused =
      AskOnce(port_,
              "<vorlink UID=\"PDA1\" cmd=\"login\" dev=\"pda\" seq=\"1\"><data>"
              "<a>1001</a><b>pw</b></data></vorlink>");
  EXPECT_NE(refused.find("后台程序未运行"), std::string::npos) << refused;
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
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
  platform::files::WriteFileAtomically(
      app_ / "zqkvr.ini",
      "[KESTRIM]\r\nUSERID=7\r\nProxyNo=150\r\n"
      "ProxyServerAddress=proxy.example\r\nProxyToken=Tok12345\r\n");
  // A client that keeps what it was given and reports its start at once.
  platform::files::WriteFileAtomically(
      app_ / "zqfrpc.bin",
      "#!/bin/sh\ncp frpc.ini seen.ini\necho $$ > client.pid\n"
      "echo 'start proxy success'\nexec sleep 100000\n",
      fs::perms::owner_all);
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

}  // namespace
