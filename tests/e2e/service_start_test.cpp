// The back-end as a site runs it, judged from outside: its command line, the
// start-up problems it refuses to run with, its gateway looked after (started
// again when it dies, a left-over one stopped, a gateway that ends at its
// start reported), the stop signals, a database that answers only later, its
// day log and the modes of the files it makes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "backoffice/common/data/demo_database.h"
#include "db/demo_data.h"
#include "gate/gate_line_builder.h"
#include "gate/gate_messages.h"
#include "gate/gate_request.h"
#include "platform/db/connection.h"
#include "platform/db/connection_string.h"
#include "platform/db/pg_test_database.h"
#include "platform/proc/process.h"
#include "platform/text/cp936.h"
#include "tests/e2e/gate_partner.h"
#include "tests/e2e/handheld_client.h"
#include "tests/e2e/running_program.h"
#include "tests/e2e/suite_app_dir.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using backoffice::common::testing::DemoDatabase;
using platform::db::Backend;

std::string Utf8(const std::string& gbk) {
  return platform::text::FromGbk(platform::text::GbkText::FromBytes(gbk));
}

mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// The lines of `text` that hold `needle`.
std::vector<std::string> LinesWith(const std::string& text,
                                   const std::string& needle) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.find(needle) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

// The pid in `file` (written as "<window> <window> <pid>" by the fake
// gateway), 0 when there is none.
pid_t FakeGatewayPid(const SuiteAppDir& app) {
  const auto text = app.ReadFile("started.txt");
  if (!text) return 0;
  std::istringstream in(*text);
  unsigned long backend = 0, own = 0;
  pid_t pid = 0;
  in >> backend >> own >> pid;
  return pid;
}

std::string Today(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

class ServiceStartTest : public testing::Test {
 protected:
  void SetUp() override {
    app_.AddProgram("QvHandSet");
    fs::create_directories(app_.path() / "txt");
  }

  void TearDown() override {
    if (HasFailure()) {
      std::fprintf(stderr, "===== output\n%s\n===== files\n%s\n",
                   backend_ ? backend_->output().c_str() : "",
                   app_.LogsText().c_str());
    }
  }

  void Start(std::vector<std::string> args = {}) {
    backend_ = std::make_unique<RunningProgram>(app_.path() / "QvHandSet",
                                                std::move(args), app_.path());
  }

  // The fake gateway as the ZqName program (it announces itself, writes
  // started.txt and ends on WM_CLOSE).
  void UseFakeGateway(const std::string& more_settings = "") {
    app_.AddProgramAs(QV_FAKE_GATEWAY, "FakeZq");
    app_.WriteFile("SystemSet/handSet.ini",
                   "[HandSetInfo]\r\nStartWait=0\r\nZqName=fakezq.exe\r\n" +
                       more_settings);
  }

  std::string DayLog() const {
    return Utf8(
        app_.ReadFile("log/QvHandSet" + Today("%Y%m%d") + ".log").value_or(""));
  }

  SuiteAppDir app_;
  std::unique_ptr<RunningProgram> backend_;
};

TEST_F(ServiceStartTest, HelpAndVersionAnswerBeforeAnythingIsOpened) {
  for (const char* option : {"--help", "--version"}) {
    RunningProgram program(app_.path() / "QvHandSet", {option}, app_.path());
    EXPECT_EQ(program.WaitForExit(), 0) << option;
    EXPECT_EQ(
        program.output().rfind(
            option == std::string("--help") ? "usage: QvHandSet" : "QvHandSet ",
            0),
        0u)
        << program.output();
  }
  // Nothing was read, made or started: no settings, no log, no gate folder.
  EXPECT_FALSE(app_.Exists("log"));
  EXPECT_FALSE(app_.Exists("SystemSet"));
}

// Each problem the service cannot run with ends it at once with exit 1 and
// one line, on standard error and in the day log, that names the file, the
// setting or the port, in Chinese and in English; a SQLite file that is not
// there is not made.
TEST_F(ServiceStartTest, AFatalStartProblemEndsTheServiceWithOneLineNamingIt) {
  struct Case {
    const char* why;
    std::string settings;  // "" = no handSet.ini at all
    std::vector<std::string> named;
  };
  const std::string busy_gateway =
      "#!/bin/sh\n"
      "echo 'ZQ: 手持端口 7990 已被占用 / the handheld port 7990 is taken' "
      ">&2\n"
      "exit 1\n";
  app_.WriteFile("zqbusy", busy_gateway);
  fs::permissions(app_.path() / "zqbusy", fs::perms::owner_all);
  const Case cases[] = {
      {"no settings file", "", {"SystemSet/handSet.ini", "不存在", "missing"}},
      {"no [HandSetInfo] in it",
       "[Printers]\r\n*=folder:prints\r\n",
       {"handSet.ini", "[HandSetInfo]"}},
      {"an unknown database provider",
       "[HandSetInfo]\r\nStartWait=0\r\nConnString=Provider=Oracle;Data "
       "Source=x\r\n",
       {"ConnString", "Oracle", "handSet.ini"}},
      {"a SQLite file that is not there",
       "[HandSetInfo]\r\nStartWait=0\r\nConnString=Provider=SQLite;Data "
       "Source=qvdemo.db\r\n",
       {(app_.path() / "qvdemo.db").string(), "不存在", "does not exist"}},
      {"a gateway that ends at its start (its port is taken)",
       "[HandSetInfo]\r\nStartWait=0\r\nZqName=zqbusy\r\n",
       {"ended at its start", "the handheld port 7990 is taken", "退出"}},
      {"a gateway program that is not there",
       "[HandSetInfo]\r\nStartWait=0\r\nZqName=nozq.exe\r\n",
       {"ZqName", "nozq"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    fs::remove_all(app_.path() / "log");
    fs::remove_all(app_.path() / "SystemSet");
    if (!c.settings.empty())
      app_.WriteFile("SystemSet/handSet.ini", c.settings);
    RunningProgram program(app_.path() / "QvHandSet", {}, app_.path());
    EXPECT_EQ(program.WaitForExit(), 1);
    const std::vector<std::string> said =
        LinesWith(program.output(), "cannot start:");
    ASSERT_EQ(said.size(), 1u) << program.output();
    EXPECT_NE(said[0].find("启动失败"), std::string::npos) << said[0];
    for (const std::string& name : c.named) {
      EXPECT_NE(said[0].find(name), std::string::npos)
          << name << " in " << said[0];
    }
    EXPECT_EQ(LinesWith(DayLog(), "cannot start:").size(), 1u) << DayLog();
  }
  EXPECT_FALSE(app_.Exists("qvdemo.db"));
}

// A program folder the service cannot write (a wrong owner after a copy) is
// named at once. Root may write anywhere: it runs as nobody then.
TEST_F(ServiceStartTest, AProgramFolderItCannotWriteIsNamed) {
  app_.WriteFile("SystemSet/handSet.ini", "[HandSetInfo]\r\nStartWait=0\r\n");
  std::vector<std::string> command = {(app_.path() / "QvHandSet").string()};
  if (::geteuid() == 0) {
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv";
    fs::permissions(app_.path().parent_path(),
                    fs::perms::owner_all | fs::perms::group_read |
                        fs::perms::group_exec | fs::perms::others_read |
                        fs::perms::others_exec);
    command.insert(command.begin(), {"/usr/bin/setpriv", "--reuid=65534",
                                     "--regid=65534", "--clear-groups"});
  } else {
    fs::permissions(app_.path(), fs::perms::owner_read | fs::perms::owner_exec);
  }
  RunningProgram program(command[0], {command.begin() + 1, command.end()},
                         app_.path());
  EXPECT_EQ(program.WaitForExit(), 1);
  const auto said = LinesWith(program.output(), "cannot start:");
  ASSERT_EQ(said.size(), 1u) << program.output();
  EXPECT_NE(said[0].find(app_.path().string()), std::string::npos) << said[0];
  EXPECT_NE(said[0].find("not writable"), std::string::npos) << said[0];
  EXPECT_NE(said[0].find("不可写"), std::string::npos) << said[0];
  fs::permissions(app_.path(), fs::perms::owner_all);
}

TEST_F(ServiceStartTest, AGatewayThatDiesIsStartedAgain) {
  UseFakeGateway();
  Start();
  ASSERT_TRUE(backend_->WaitUntil([&] { return FakeGatewayPid(app_) != 0; }));
  const pid_t first = FakeGatewayPid(app_);
  EXPECT_EQ(app_.ReadFile("ZQ.pid"), std::to_string(first) + "\n");
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  ASSERT_TRUE(backend_->WaitUntil([&] {
    const pid_t now = FakeGatewayPid(app_);
    return now != 0 && now != first;
  })) << "no new gateway";
  EXPECT_TRUE(backend_->WaitForOutput("手持程序已重新启动"));
  EXPECT_FALSE(
      LinesWith(backend_->output(), "the gateway ended (signal 9)").empty())
      << backend_->output();
  const pid_t second = FakeGatewayPid(app_);
  EXPECT_TRUE(backend_->WaitUntil([&] {
    return app_.ReadFile("ZQ.pid") == std::to_string(second) + "\n";
  }));
  EXPECT_EQ(backend_->Stop(), 0);
  EXPECT_TRUE(app_.Exists("closed.txt"));  // the new one was told to close
  EXPECT_FALSE(app_.Exists("ZQ.pid"));
}

// A closed terminal (SIGHUP) ends the service as SIGTERM does: its gateway
// is told to close, nothing is left running.
TEST_F(ServiceStartTest, SighupEndsTheServiceAndItsGateway) {
  UseFakeGateway();
  Start();
  ASSERT_TRUE(backend_->WaitUntil([&] { return FakeGatewayPid(app_) != 0; }));
  const pid_t gateway = FakeGatewayPid(app_);
  ASSERT_EQ(::kill(backend_->pid(), SIGHUP), 0);
  EXPECT_EQ(backend_->WaitForExit(), 0);
  EXPECT_TRUE(app_.Exists("closed.txt"));
  EXPECT_NE(::kill(gateway, 0), 0);
}

// A gateway of this folder that a crashed back-end left behind holds the
// handheld port: the next start stops it first. A pid file that names
// another program leaves that program alone.
TEST_F(ServiceStartTest, AGatewayOfItsFolderLeftRunningIsStoppedFirst) {
  UseFakeGateway();
  platform::proc::StartOptions options;
  options.working_dir = app_.path() / "txt";  // its started.txt goes there
  platform::proc::Process left_over = platform::proc::Process::Start(
      app_.path() / "FakeZq", {"2000000001"}, options);
  const pid_t left_over_pid = left_over.pid();
  app_.WriteFile("ZQ.pid", std::to_string(left_over_pid) + "\n");
  Start();
  EXPECT_TRUE(left_over.WaitFor(kDeadline).has_value())
      << "the left-over gateway still runs";
  ASSERT_TRUE(backend_->WaitUntil([&] { return FakeGatewayPid(app_) != 0; }));
  EXPECT_NE(backend_->output().find("a gateway left running (pid " +
                                    std::to_string(left_over_pid)),
            std::string::npos)
      << backend_->output();
  EXPECT_EQ(backend_->Stop(), 0);

  // Now the pid file names a program that is not the gateway.
  platform::proc::Process stranger =
      platform::proc::Process::Start("/bin/sleep", {"600"});
  app_.WriteFile("ZQ.pid", std::to_string(stranger.pid()) + "\n");
  fs::remove(app_.path() / "started.txt");
  Start();
  ASSERT_TRUE(backend_->WaitUntil([&] { return FakeGatewayPid(app_) != 0; }));
  EXPECT_TRUE(stranger.IsRunning());
  EXPECT_EQ(backend_->Stop(), 0);
}

// The real gateway on a handheld port that another program holds: the
// service does not run on without it.
TEST_F(ServiceStartTest, TheGatewayOnATakenPortEndsTheStart) {
  if (!SuiteAppDir::HasBuiltProgram("ZQ")) GTEST_SKIP() << "ZQ is not built";
  app_.AddProgram("ZQ");
  const auto db = DemoDatabase::Make(Backend::kSqlite);
  app_.WriteFile("SystemSet/handSet.ini",
                 "[HandSetInfo]\r\nStartWait=0\r\nConnString=" +
                     db->connection_string() + "\r\n");
  // Any program holding the port will do; a listening socket of ours.
  const std::uint16_t port = FreeLoopbackPort();
  const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(
      ::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{holder};
  ::setenv("QV_ZQ_PORT", std::to_string(port).c_str(), 1);
  {
    // The gateway alone ends with the code that tells the back-end not to
    // start it again.
    RunningProgram alone(app_.path() / "ZQ", {}, app_.path());
    const auto code = alone.WaitForExit(10s);
    ASSERT_TRUE(code.has_value()) << "the gateway runs on a taken port";
    ASSERT_EQ(*code, gate::kGatewayCannotStart) << alone.output();
  }
  Start();
  EXPECT_EQ(backend_->WaitForExit(), 1);
  ::unsetenv("QV_ZQ_PORT");
  const auto said = LinesWith(backend_->output(), "cannot start:");
  ASSERT_EQ(said.size(), 1u) << backend_->output();
  EXPECT_NE(said[0].find(std::to_string(port)), std::string::npos) << said[0];
}

// The files the service makes are its user's alone: it runs with umask 077,
// the gate files are 0600 in a 0700 folder, a new demo database is 0600.
TEST_F(ServiceStartTest, TheFilesItMakesAreItsUsersAlone) {
  fs::remove_all(app_.path() / "txt");
  const auto db = DemoDatabase::Make(Backend::kSqlite);
  // The menu tables the service writes at its start make the folder TXT.
  app_.WriteFile("SystemSet/handSet.ini",
                 "[HandSetInfo]\r\nStartWait=0\r\nAutoUpdateDishs=1\r\n"
                 "ConnString=" +
                     db->connection_string() + "\r\n");
  GatePartner gateway(app_);
  Start({std::to_string(gateway.handle())});
  ASSERT_TRUE(gateway.WaitForHello(*backend_));
  std::ifstream status("/proc/" + std::to_string(backend_->pid()) + "/status");
  std::string line, umask_line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) umask_line = line;
  }
  EXPECT_EQ(umask_line, "Umask:\t0077");
  ASSERT_TRUE(gateway.Exchange("GT   0028\r\n", *backend_));
  const fs::path txt = app_.path() / "TXT";  // as the service spells it
  EXPECT_EQ(ModeOf(txt / "R1.TXT"), 0600u);
  EXPECT_EQ(ModeOf(txt), 0700u);
  EXPECT_EQ(backend_->Stop(), 0);

  if (!SuiteAppDir::HasBuiltProgram("qv_make_demo_db")) return;
  const fs::path maker = app_.AddProgram("qv_make_demo_db");
  RunningProgram make(maker, {"--counter", "POS1", "site.db"}, app_.path());
  ASSERT_EQ(make.WaitForExit(), 0) << make.output();
  EXPECT_EQ(ModeOf(app_.path() / "site.db"), 0600u);
}

// The day log: in log/ beside the gateway's, a full date and time on every
// line, old day logs gone; a stored password that cannot be opened is said.
TEST_F(ServiceStartTest, WritesItsDayLogAndRemovesOldOnes) {
  app_.WriteFile("log/QvHandSet20000101.log", "old\r\n");
  app_.WriteFile("log/KESTRIM20000101.log", "the gateway's own\r\n");
  app_.WriteFile("SystemSet/handSet.ini",
                 "[HandSetInfo]\r\nStartWait=0\r\nLogKeepDays=30\r\n"
                 "Psd=ENC1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\r\n");
  GatePartner gateway(app_);
  Start({std::to_string(gateway.handle())});
  ASSERT_TRUE(gateway.WaitForHello(*backend_));
  ASSERT_TRUE(gateway.Exchange("GT   0028\r\n", *backend_));
  EXPECT_EQ(backend_->Stop(), 0);
  EXPECT_FALSE(app_.Exists("log/QvHandSet20000101.log"));
  EXPECT_TRUE(app_.Exists("log/KESTRIM20000101.log"));
  const std::string log = DayLog();
  ASSERT_FALSE(log.empty());
  const std::regex timed(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d .*\r?$)");
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    EXPECT_TRUE(std::regex_match(line, timed)) << line;
  }
  EXPECT_FALSE(LinesWith(log, "GT   0028").empty()) << log;
  EXPECT_FALSE(LinesWith(log, "Psd 无法解密").empty()) << log;
  EXPECT_FALSE(LinesWith(log, "qvsecret.key").empty()) << log;
}

// A database server that is not up when the service starts: the service
// tries again (a line each time) and, once it answers, loads what it needs,
// so that an order goes through without a restart.
TEST_F(ServiceStartTest, ADatabaseThatAnswersOnlyLaterIsWaitedFor) {
  const auto server = platform::db::TestPgDatabase::ServerFromEnvironment();
  if (!server) GTEST_SKIP() << "QV_TEST_PG is not set";
  const auto db = DemoDatabase::Make(Backend::kPostgresql);
  // The service reaches the server through a socket folder that is empty
  // until the server "comes up".
  const fs::path late = app_.path().parent_path() / "pg-late";
  fs::create_directories(late);
  platform::db::ConnectionSpec spec = db->spec();
  const std::string socket =
      ".s.PGSQL." + std::to_string(spec.port.value_or(5432));
  const fs::path real_socket = fs::path(spec.data_source) / socket;
  spec.data_source = late.string();
  app_.WriteFile("SystemSet/handSet.ini",
                 "[HandSetInfo]\r\nStartWait=0\r\nAutoUpdateDishs=1\r\n"
                 "ConnString=" +
                     platform::db::FormatConnectionString(spec) + "\r\n");
  ::setenv("QV_COMPUTER_NAME", "POS1", 1);
  GatePartner gateway(app_);
  Start({std::to_string(gateway.handle())});
  ::unsetenv("QV_COMPUTER_NAME");
  ASSERT_TRUE(gateway.WaitForHello(*backend_));
  ASSERT_TRUE(backend_->WaitUntil([&] {
    return LinesWith(backend_->output(), "the database does not answer")
               .size() >= 2;
  })) << "no second attempt";
  EXPECT_FALSE(app_.Exists("txt/菜品表.txt"));

  fs::create_symlink(real_socket, late / socket);
  ASSERT_TRUE(backend_->WaitForOutput("the start-up data is loaded"));
  EXPECT_TRUE(app_.Exists("txt/菜品表.txt"));  // the base-data tables

  const auto answer = [&](const gate::GateRequest& request) {
    std::string text;
    for (const auto& l : request.lines()) text += l.bytes() + "\r\n";
    return Utf8(gateway.Exchange(text, *backend_).value_or(""));
  };
  gate::GateRequest login("DL", "1");
  login.Add(gate::GateLineBuilder("DL", gate::LineKind::kHead)
                .Set("device_id", "ZMT0101010")
                .Set("employee", "0001")
                .Set("password", "1234"));
  EXPECT_EQ(answer(login), "DL   1\r\n1 登录成功\r\n");
  gate::GateRequest open("KT", "1");
  open.Add(gate::GateLineBuilder("KT", gate::LineKind::kHead)
               .Set("desk", "A001")
               .Set("guests", 2)
               .Set("inputer", "0001"));
  open.Add(gate::GateLineBuilder("KT", gate::LineKind::kExtra));
  EXPECT_EQ(answer(open), "KT   1\r\n开台成功!\r\n");
  gate::GateRequest order("DC", "1");
  order.Add(gate::GateLineBuilder("DC", gate::LineKind::kHead)
                .Set("desk", "A001")
                .Set("order_key", "15:01:23"));
  order.Add(gate::GateLineBuilder("DC", gate::LineKind::kDish)
                .Set("desk", "A001")
                .Set("dish_code", "02101")
                .Set("quantity", "1")
                .Set("order_key", "15:01:23")
                .Set("price", "-1")
                .Set("unit", "份"));
  EXPECT_EQ(answer(order), "DC   1\r\n点菜成功!\r\n");
  EXPECT_EQ(backend_->Stop(), 0);
}

}  // namespace
}  // namespace e2e
