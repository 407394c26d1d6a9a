// The real QvHandSet in a fresh program folder, with the test in the place of
// the gateway: the test's window is given on QvHandSet's command line (a
// gateway that runs already), writes T1.TXT, posts WM_GATE and reads R1.TXT.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "backoffice/common/data/demo_database.h"
#include "db/demo_data.h"
#include "gate/gate_messages.h"
#include "gate/gate_request.h"
#include "gate/used_numbers.h"
#include "platform/db/connection.h"
#include "platform/msg/window.h"
#include "platform/net/tcp_server.h"
#include "platform/proc/process.h"
#include "platform/text/cp936.h"
#include "tests/build_tree.h"
#include "tests/e2e/running_program.h"
#include "tests/e2e/suite_app_dir.h"
#include "tests/e2e/suite_backend.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using platform::msg::Message;
using platform::msg::Window;

using gate::kGateEcho10;
using gate::kGateEcho11;
using gate::kGateFileReady;
using gate::kGateReverse;
using gate::kWmGate;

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
    Post(0, kGateFileReady);
    const auto ready = Receive([](const Message& m) {
      return m.msg == kWmGate && m.lparam == kGateFileReady;
    });
    if (!ready) return std::nullopt;
    return app_.ReadFile("txt/R1.TXT");
  }

  // The back-end handles its messages in order: once an echo is back, every
  // message posted before it has been handled.
  void Settle() {
    Post(0, kGateEcho10);
    ASSERT_TRUE(Receive([](const Message& m) {
      return m.msg == kWmGate && m.lparam == kGateEcho10;
    }));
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

  Post(0, kGateEcho11);
  ASSERT_TRUE(Receive([](const Message& m) {
    return m.msg == kWmGate && m.lparam == kGateEcho11;
  }));
  // The gateway's own direction, and a gateway announcing itself again (as a
  // restarted one does), are no requests.
  Post(0, kGateReverse);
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
  ASSERT_TRUE(stranger.Post(backend_window_, kWmGate, 0, kGateFileReady));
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

// A second copy is a fault of whoever started it: it ends with an error
// that says so, in both languages.
TEST_F(BackendGateTest, ASecondCopyEndsAndTheFirstKeepsServing) {
  StartBackendWithGateway();
  RunningProgram second(app_.path() / "QvHandSet",
                        {std::to_string(gateway_.handle())}, app_.path());
  EXPECT_EQ(second.WaitForExit(), 1);
  EXPECT_NE(second.output().find("已在运行"), std::string::npos)
      << second.output();
  EXPECT_NE(second.output().find("runs already"), std::string::npos)
      << second.output();
  EXPECT_EQ(Exchange("HJ   0001\r\n0012\r\n"), "HJ   0001\r\n0012\r\n");
}

// The copy is refused by the lock in the program folder, whoever starts it:
// also with another message folder (another user's, root by hand beside the
// service), and also without arguments, when it would stop the gateway of
// ZQ.pid as one left over. Nothing of the running one is touched.
TEST_F(BackendGateTest, ACopyWithAnotherMessageFolderIsRefusedToo) {
  // The gateway of this folder, as the service's ZQ.pid names it.
  app_.AddProgramAs(QV_FAKE_GATEWAY, "FakeZq");
  app_.WriteFile("SystemSet/handSet.ini",
                 "[HandSetInfo]\r\nStartWait=0\r\nZqName=fakezq.exe\r\n");
  platform::proc::StartOptions options;
  options.working_dir = app_.path() / "txt";  // its started.txt goes there
  platform::proc::Process zq = platform::proc::Process::Start(
      app_.path() / "FakeZq", {"2000000001"}, options);
  const std::string pid_file = std::to_string(zq.pid()) + "\n";
  app_.WriteFile("ZQ.pid", pid_file);
  StartBackendWithGateway();

  const std::filesystem::path other = app_.path().parent_path() / "msg-other";
  const std::string own_folder = std::getenv("QV_MSG_DIR");
  const std::string lock =
      (app_.path() / "8AF0217B-FD7F-F638-A78F-E08C91700A99.lock").string();
  struct Case {
    const char* why;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"started as a site starts it (no arguments)", {}},
      {"given a gateway's window", {std::to_string(gateway_.handle())}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ::setenv("QV_MSG_DIR", other.c_str(), 1);
    RunningProgram second(app_.path() / "QvHandSet", c.args, app_.path());
    ::setenv("QV_MSG_DIR", own_folder.c_str(), 1);
    EXPECT_EQ(second.WaitForExit(), 1);
    for (const std::string& said :
         {std::string("已在运行"), std::string("runs already"), lock}) {
      EXPECT_NE(second.output().find(said), std::string::npos)
          << said << " in " << second.output();
    }
    EXPECT_TRUE(zq.IsRunning());
    EXPECT_EQ(app_.ReadFile("ZQ.pid"), pid_file);
    EXPECT_FALSE(std::filesystem::exists(other));  // not even its window
    EXPECT_EQ(Exchange("HJ   0001\r\n0012\r\n"), "HJ   0001\r\n0012\r\n");
  }
}

// A request that holds a password (a login, a card payment) is not left on
// disk: once its answer is there no file under TXT holds the password. Other
// requests stay as the gateway wrote them.
TEST_F(BackendGateTest, LeavesNoPasswordOnDiskOnceItAnswered) {
  StartBackendWithGateway();
  struct Case {
    const char* why;
    std::string request;
    std::string password;
  };
  const Case cases[] = {
      {"a login", "DL   0001\r\nZMT0101010 1001 secret12\r\n", "secret12"},
      {"a lower-case login", "dl   0001\r\nZMT0101010 1001 pw-4711x\r\n",
       "pw-4711x"},
      {"a card payment", "ZTDK 0001\r\nA001\r\ncard-pw-99\r\n", "card-pw-99"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::optional<std::string> answer = Exchange(c.request);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->find(c.password), std::string::npos);
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(app_.path() / "txt")) {
      if (!entry.is_regular_file()) continue;
      const std::string bytes = *app_.ReadFile(
          "txt/" +
          entry.path().lexically_relative(app_.path() / "txt").string());
      EXPECT_EQ(bytes.find(c.password), std::string::npos) << entry.path();
    }
  }
  ASSERT_TRUE(Exchange("GT   0028\r\n"));
  EXPECT_EQ(app_.ReadFile("txt/T1.TXT"), "GT   0028\r\n");
}

// A wrong command line, said before the service makes its log or takes its
// lock file.
TEST_F(BackendGateTest, RefusesACommandLineThatIsNoWindow) {
  RunningProgram backend(app_.path() / "QvHandSet", {"abc"}, app_.path());
  EXPECT_EQ(backend.WaitForExit(), 2);
  EXPECT_NE(backend.output().find("abc"), std::string::npos)
      << backend.output();
  EXPECT_FALSE(app_.Exists("log"));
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

// The notifier outside the suite: counts the greetings that reach it.
class FakeNotifier {
 public:
  FakeNotifier()
      : server_(Options(), [this](platform::net::TcpStream& s) { Serve(s); }) {
    server_.Start();
  }
  std::uint16_t port() const { return server_.port(); }
  bool WaitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kDeadline,
                             [&] { return greetings_.size() >= count; });
  }
  std::vector<std::string> greetings() {
    std::lock_guard lock(mutex_);
    return greetings_;
  }

 private:
  static platform::net::TcpServerOptions Options() {
    platform::net::TcpServerOptions options;
    options.loopback_only = true;
    return options;
  }
  void Serve(platform::net::TcpStream& stream) {
    std::string bytes;
    char buffer[64];
    while (const auto count = stream.Receive(buffer, kDeadline)) {
      if (*count == 0) break;
      bytes.append(buffer, *count);
    }
    std::lock_guard lock(mutex_);
    greetings_.push_back(bytes);
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> greetings_;
  platform::net::TcpServer server_;
};

std::string GateText(const gate::GateRequest& request) {
  std::string bytes;
  for (const auto& line : request.lines()) bytes += line.bytes() + "\r\n";
  return bytes;
}

// A waiter's road on the demo restaurant: log on, open the five-character
// desk A0012, order a dish and a set meal; the answers, the bill in the
// database, the kitchen ticket in the print folder and the notifier's
// greetings are judged from outside.
void RunOrderRoad(
    SuiteAppDir& app, platform::db::Backend backend,
    const std::function<void()>& start,
    const std::function<std::optional<std::string>(std::string_view)>&
        exchange) {
  const auto db = backoffice::common::testing::DemoDatabase::Make(backend);
  if (!db) GTEST_SKIP() << "QV_TEST_PG is not set";
  FakeNotifier notifier;
  {
    platform::db::Connection conn = db->Open();
    conn.Execute("UPDATE H_B_SocketInfo SET SocketPort = ?",
                 {static_cast<int>(notifier.port())});
    db::AddWideDemoTable(conn);
  }
  app.WriteFile(
      "SystemSet/handSet.ini",
      "[HandSetInfo]\r\nStartWait=0\r\nConnString=" + db->connection_string() +
          "\r\n[Printers]\r\n*=folder:prints\r\n");
  std::filesystem::create_directories(app.path() / "prints");
  ::setenv("QV_COMPUTER_NAME", "POS1", 1);  // the demo's counter 1
  start();
  ::unsetenv("QV_COMPUTER_NAME");
  if (::testing::Test::HasFatalFailure()) return;

  gate::GateRequest login("DL", "2");
  login.Add(gate::GateLineBuilder("DL", gate::LineKind::kHead)
                .Set("device_id", "ZMT0101010")
                .Set("employee", "0001")
                .Set("password", "1234"));
  // Line 3: the highest numbers booked for the handset (none yet).
  EXPECT_EQ(exchange(GateText(login)),
            "DL   2\r\n" + Gbk("1 登录成功") + "\r\n" +
                gate::UsedNumbersLine({0, 0}).bytes() + "\r\n");

  gate::GateRequest open("KT", "2");
  open.Add(gate::GateLineBuilder("KT", gate::LineKind::kHead)
               .Set("desk", "A0012")
               .Set("guests", 3)
               .Set("inputer", "0001"));
  open.Add(gate::GateLineBuilder("KT", gate::LineKind::kExtra));
  EXPECT_EQ(exchange(GateText(open)), "KT   2\r\n" + Gbk("开台成功!") + "\r\n");

  gate::GateRequest order("DC", "2");
  order.Add(gate::GateLineBuilder("DC", gate::LineKind::kHead)
                .Set("desk", "A0012")
                .Set("order_key", "15:01:23"));
  const auto dish = [](const char* code, const char* unit, const char* marker,
                       const char* price) {
    return gate::GateLineBuilder("DC", gate::LineKind::kDish)
        .Set("desk", "A0012")
        .Set("dish_code", code)
        .Set("quantity", "1")
        .Set("set_marker", marker)
        .Set("order_key", "15:01:23")
        .Set("price", price)
        .Set("unit", unit);
  };
  order.Add(dish("02101", "份", "", "-1"));
  order.Add(dish("05001", "套", "M", "88"));
  order.Add(dish("02102", "份", "1", "0"));
  EXPECT_EQ(exchange(GateText(order)),
            "DC   2\r\n" + Gbk("点菜成功!") + "\r\n");
  // The same submission again books nothing.
  EXPECT_EQ(exchange(GateText(order)),
            "DC   2\r\n" + Gbk("点菜成功!") + "\r\n");

  platform::db::Connection conn = db->Open();
  const auto bill =
      conn.QueryFirst("SELECT * FROM H_C_BillInfo WHERE Table_ID = 'A0012'");
  ASSERT_TRUE(bill);
  EXPECT_EQ(bill->AsMoney("TotalMealMoney"),
            platform::money::Money::FromYuan(126));
  EXPECT_EQ(bill->AsInt("DishCount"), 2);
  EXPECT_EQ(conn.Query("SELECT * FROM H_C_BillGroupDetail").size(), 1u);
  EXPECT_EQ(conn.Query("SELECT * FROM H_C_PrintDishDetail").size(), 3u);

  // The kitchen prints after the reply: wait for its ticket.
  std::vector<std::string> jobs;
  const auto printed = [&] {
    jobs = PrintedTickets(app);
    return !jobs.empty();
  };
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!printed() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_NE(jobs[0].find(Gbk("A0012[大厅12号]")), std::string::npos);
  EXPECT_NE(jobs[0].find(Gbk("┗鱼香肉丝")), std::string::npos);

  // One greeting after every command.
  EXPECT_TRUE(notifier.WaitFor(4));
  for (const std::string& greeting : notifier.greetings()) {
    EXPECT_EQ(greeting, "#PX#QvHandSet");
  }
}

TEST_F(BackendGateTest, TakesAnOrderOnTheDemoRestaurantOnSqlite) {
  RunOrderRoad(
      app_, platform::db::Backend::kSqlite,
      [this] { StartBackendWithGateway(); },
      [this](std::string_view request) { return Exchange(request); });
}

TEST_F(BackendGateTest, TakesAnOrderOnTheDemoRestaurantOnPostgresql) {
  RunOrderRoad(
      app_, platform::db::Backend::kPostgresql,
      [this] { StartBackendWithGateway(); },
      [this](std::string_view request) { return Exchange(request); });
}

}  // namespace
}  // namespace e2e
