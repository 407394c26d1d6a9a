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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <span>
#include <sstream>
#include <thread>

#include "backoffice/common/data/demo_database.h"
#include "db/demo_data.h"
#include "db/schema_catalogue.h"
#include "gate/gate_line_builder.h"
#include "gate/gate_messages.h"
#include "gate/gate_request.h"
#include "gate/used_numbers.h"
#include "platform/db/connection.h"
#include "platform/db/connection_string.h"
#include "platform/db/pg_test_database.h"
#include "platform/msg/window_testing.h"
#include "platform/net/tcp_server.h"
#include "platform/proc/proc_test_support.h"
#include "platform/proc/process.h"
#include "platform/text/cp936.h"
#include "tests/build_tree.h"
#include "tests/e2e/gate_partner.h"
#include "tests/e2e/handheld_client.h"
#include "tests/e2e/running_program.h"
#include "tests/e2e/suite_app_dir.h"
#include "tools/loopback_port.h"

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

  // `program` ends with exit 1 and one start-up line, on its output and in
  // the day log, that holds each of `named`; returns the line. The line is
  // one a person reads: what another party said (a server, the system) comes
  // once, without a statement or the connection string.
  std::string ExpectOneStartLine(RunningProgram& program,
                                 const std::vector<std::string>& named) {
    EXPECT_EQ(program.WaitForExit(), 1);
    const std::vector<std::string> said =
        LinesWith(program.output(), "cannot start:");
    EXPECT_EQ(said.size(), 1u) << program.output();
    if (said.empty()) return "";
    EXPECT_NE(said[0].find("启动失败"), std::string::npos) << said[0];
    // Its length without the program folder's path, which is as long as
    // the folder a site or a test run chose.
    std::string measured = said[0];
    const std::string folder = app_.path().string();
    for (std::size_t at = measured.find(folder); at != std::string::npos;
         at = measured.find(folder, at + 1)) {
      measured.replace(at, folder.size(), "/opt/qv");
    }
    EXPECT_LE(measured.size(), 600u) << said[0];
    for (const char* echoed : {"Provider=", "SELECT ", "Cannot establish"}) {
      EXPECT_EQ(said[0].find(echoed), std::string::npos) << said[0];
    }
    for (const std::string& name : named) {
      EXPECT_NE(said[0].find(name), std::string::npos)
          << name << " in " << said[0];
    }
    EXPECT_EQ(LinesWith(DayLog(), "cannot start:").size(), 1u) << DayLog();
    return said[0];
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
    ExpectOneStartLine(program, c.named);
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

// A message folder (QV_MSG_DIR) it cannot use, here a file in its place,
// is named as every other start problem: Chinese first, then English.
TEST_F(ServiceStartTest, AMessageFolderItCannotUseIsNamed) {
  UseFakeGateway();
  const std::string windows = (app_.path() / "windows").string();
  app_.WriteFile("windows", "a file, no folder");
  const std::string kept = std::getenv("QV_MSG_DIR");
  ::setenv("QV_MSG_DIR", windows.c_str(), 1);
  Start();
  ::setenv("QV_MSG_DIR", kept.c_str(), 1);
  ExpectOneStartLine(
      *backend_, {"启动失败: 消息文件夹 " + windows + " 不能使用 (QV_MSG_DIR)",
                  "cannot start: the message folder " + windows});
  EXPECT_FALSE(app_.Exists("started.txt"));  // no gateway was started
}

TEST_F(ServiceStartTest, AGatewayThatDiesIsStartedAgain) {
  UseFakeGateway();
  Start();
  ASSERT_TRUE(backend_->WaitUntil([&] { return FakeGatewayPid(app_) != 0; }));
  const pid_t first = FakeGatewayPid(app_);
  // The back-end writes the pid file after the start, the gateway may be
  // quicker.
  EXPECT_TRUE(backend_->WaitUntil(
      [&] { return app_.ReadFile("ZQ.pid") == std::to_string(first) + "\n"; }));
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

// A busy machine: the gateway announces itself while the back-end does not
// run (stopped here), and then either dies or the back-end is told to stop
// before it ran again. The waiting announcement is read first: the gateway
// that died is started again (it did not end at its start), the one running
// at the stop is told to close.
TEST_F(ServiceStartTest,
       AnAnnouncementThatWaitsIsReadBeforeTheGatewaysEndOrAStop) {
  enum class Then { kGatewayDies, kServiceStops };
  UseFakeGateway();
  for (const Then then : {Then::kGatewayDies, Then::kServiceStops}) {
    SCOPED_TRACE(then == Then::kGatewayDies ? "the gateway dies"
                                            : "the service is stopped");
    for (const char* file : {"started.txt", "closed.txt", "ZQ.pid"}) {
      fs::remove(app_.path() / file);
    }
    app_.WriteFile("hold.txt", "");
    Start();
    ASSERT_TRUE(backend_->WaitUntil([&] { return app_.Exists("ZQ.pid"); }));
    ASSERT_EQ(::kill(backend_->pid(), SIGSTOP), 0);
    fs::remove(app_.path() / "hold.txt");
    ASSERT_TRUE(WaitUntil([&] { return FakeGatewayPid(app_) != 0; }));
    const pid_t first = FakeGatewayPid(app_);
    if (then == Then::kGatewayDies) {
      ASSERT_EQ(::kill(first, SIGKILL), 0);
      // Dead (a zombie of the stopped back-end) before the back-end runs.
      ASSERT_TRUE(WaitUntil([&] {
        std::ifstream stat("/proc/" + std::to_string(first) + "/stat");
        std::string pid, name, state;
        stat >> pid >> name >> state;
        return state == "Z";
      }));
      ASSERT_EQ(::kill(backend_->pid(), SIGCONT), 0);
      ASSERT_TRUE(backend_->WaitUntil([&] {
        const pid_t now = FakeGatewayPid(app_);
        return (now != 0 && now != first) ||
               backend_->output().find("cannot start:") != std::string::npos;
      }));
      EXPECT_EQ(backend_->output().find("ended at its start"),
                std::string::npos);
      ASSERT_NE(FakeGatewayPid(app_), first) << "no new gateway";
      EXPECT_EQ(backend_->Stop(), 0);
    } else {
      ASSERT_EQ(::kill(backend_->pid(), SIGTERM), 0);
      ASSERT_EQ(::kill(backend_->pid(), SIGCONT), 0);
      EXPECT_EQ(backend_->WaitForExit(), 0);
    }
    EXPECT_TRUE(app_.Exists("closed.txt"));  // told to close, not killed
    if (HasFailure()) return;
  }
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
  const tools::LoopbackPort held;
  const std::uint16_t port = held.number();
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
// line, old day logs gone.
TEST_F(ServiceStartTest, WritesItsDayLogAndRemovesOldOnes) {
  app_.WriteFile("log/QvHandSet20000101.log", "old\r\n");
  app_.WriteFile("log/KESTRIM20000101.log", "the gateway's own\r\n");
  app_.WriteFile("SystemSet/handSet.ini",
                 "[HandSetInfo]\r\nStartWait=0\r\nLogKeepDays=30\r\n");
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
  // Meanwhile a login is refused for the database (never in words the
  // gateway takes for a success: a line 2 beginning with the word "1").
  EXPECT_EQ(answer(login),
            "DL   1\r\n0001登陆失败,数据库未连接,请稍后再登录.\r\n");

  gate::GateRequest open("KT", "1");
  open.Add(gate::GateLineBuilder("KT", gate::LineKind::kHead)
               .Set("desk", "A001")
               .Set("guests", 2)
               .Set("inputer", "0001"));
  open.Add(gate::GateLineBuilder("KT", gate::LineKind::kExtra));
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
  gate::GateRequest settle("ZFJZ", "1");
  settle.Add(gate::GateLineBuilder("ZFJZ", gate::LineKind::kHead)
                 .Set("desk", "A001")
                 .Set("amount", "1")
                 .Set("paid", "28")
                 .Set("order_key", "15:02:00"));
  settle.Add(gate::GateLineBuilder("ZFJZ", gate::LineKind::kPayment)
                 .Set("pay_kind", "Cash")
                 .Set("amount", "28"));
  // Every other command, too, is refused for the database, not for the
  // handset (the handset list comes with the start-up data).
  for (const gate::GateRequest* request : {&open, &order, &settle}) {
    SCOPED_TRACE(request->code());
    const std::string said = answer(*request);
    EXPECT_NE(said.find("\r\n数据库未连接,请稍后再操作.\r\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("手持设备超限"), std::string::npos) << said;
  }

  fs::create_symlink(real_socket, late / socket);
  ASSERT_TRUE(backend_->WaitForOutput("the start-up data is loaded"));
  EXPECT_TRUE(app_.Exists("txt/菜品表.txt"));  // the base-data tables

  EXPECT_EQ(answer(login), "DL   1\r\n1 登录成功\r\n" +
                               gate::UsedNumbersLine({0, 0}).bytes() + "\r\n");
  EXPECT_EQ(answer(open), "KT   1\r\n开台成功!\r\n");
  EXPECT_EQ(answer(order), "DC   1\r\n点菜成功!\r\n");
  EXPECT_EQ(backend_->Stop(), 0);
}

// A PostgreSQL server on loopback that refuses every login as the server
// does when the password is wrong.
class RefusingPgServer {
 public:
  RefusingPgServer()
      : server_(Options(), [](platform::net::TcpStream& s) { Serve(s); }) {
    server_.Start();
  }
  std::uint16_t port() const { return server_.port(); }

 private:
  static platform::net::TcpServerOptions Options() {
    platform::net::TcpServerOptions options;
    options.loopback_only = true;
    return options;
  }
  static bool ReadExactly(platform::net::TcpStream& stream, char* into,
                          std::size_t size) {
    while (size > 0) {
      const auto got = stream.Receive(std::span<char>(into, size), kDeadline);
      if (!got || *got == 0) return false;
      into += *got;
      size -= *got;
    }
    return true;
  }
  static std::uint32_t BigEndian(const char* bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
           (std::uint32_t{b[2]} << 8) | b[3];
  }
  static void Serve(platform::net::TcpStream& stream) {
    for (;;) {
      char head[8];
      if (!ReadExactly(stream, head, sizeof head)) return;
      const std::uint32_t length = BigEndian(head);
      const std::uint32_t code = BigEndian(head + 4);
      if (length < 8 || length > 10000) return;
      std::string rest(length - 8, '\0');
      if (!ReadExactly(stream, rest.data(), rest.size())) return;
      if (code == 80877103 || code == 80877104) {  // SSL, GSS: not here
        stream.SendAll("N");
        continue;
      }
      std::string fields;
      for (const char* field :
           {"SFATAL", "VFATAL", "C28P01",
            "Mpassword authentication failed for user \"qv\""}) {
        fields.append(field).push_back('\0');
      }
      fields.push_back('\0');
      const std::uint32_t size = static_cast<std::uint32_t>(fields.size() + 4);
      std::string answer = "E";
      for (int shift = 24; shift >= 0; shift -= 8) {
        answer.push_back(static_cast<char>((size >> shift) & 0xFF));
      }
      stream.SendAll(answer + fields);
      return;
    }
  }
  platform::net::TcpServer server_;
};

// Faults that trying again cannot mend (a database or role that does not
// exist, a refused login, a file that is no database or is damaged, a key
// file that is lost or holds no key) end the service with exit 1 and one
// line, in Chinese and English, naming the file or the setting; a server
// that refuses connections is still tried again.
TEST_F(ServiceStartTest, AFaultARetryCannotMendEndsTheStartWithOneLine) {
  const std::string base = "[HandSetInfo]\r\nStartWait=0\r\n";
  const fs::path db = app_.path() / "qvdemo.db";
  const fs::path key = app_.path() / "SystemSet" / "qvsecret.key";
  const std::string ini = (app_.path() / "SystemSet" / "handSet.ini").string();
  const std::string sqlite =
      "ConnString=Provider=SQLite;Data Source=qvdemo.db\r\n";
  const auto garbled_database = [&] {
    fs::remove(db);
    {
      platform::db::Connection conn = platform::db::Connection::Open(
          "Provider=SQLite;Data Source=" + db.string());
      conn.Execute("CREATE TABLE H_B_Hall (Hall_ID TEXT)");
    }
    std::string bytes = *app_.ReadFile("qvdemo.db");
    std::fill(bytes.begin() + 100, bytes.begin() + 4096, '\xA5');
    app_.WriteFile("qvdemo.db", bytes);
  };
  // A SQLite database of the suite's tables but `tables`.
  const auto without = [&](std::vector<std::string> tables) {
    return [&db, tables] {
      fs::remove(db);
      platform::db::Connection conn = platform::db::Connection::Open(
          "Provider=SQLite;Data Source=" + db.string());
      db::CreateSchema(conn);
      for (const std::string& table : tables) {
        conn.Execute("DROP TABLE " + table);
      }
    };
  };
  const auto pg = [](platform::db::ConnectionSpec spec) {
    spec.password = "pw-Secret-1";
    return "ConnString=" + platform::db::FormatConnectionString(spec) + "\r\n";
  };
  const std::string with_password = pg([] {
    platform::db::ConnectionSpec spec;
    spec.backend = Backend::kPostgresql;
    spec.provider = "PostgreSQL";
    spec.data_source = "dbhost";
    spec.initial_catalog = "qv";
    spec.user_id = "qv";
    return spec;
  }());

  struct Case {
    std::string why;
    std::string settings;
    std::function<void()> prepare;   // the files beside the settings
    std::vector<std::string> named;  // in the line; empty: tried again
    bool no_key_made = false;        // no key file after the start
  };
  std::vector<Case> cases = {
      {"a SQLite file that is no database",
       base + sqlite,
       [&] { app_.WriteFile("qvdemo.db", std::string(8192, 'n')); },
       {db.string(), "不是数据库或已损坏", "is not a database or is damaged",
        "ConnString"}},
      {"a damaged SQLite file",
       base + sqlite,
       garbled_database,
       {db.string(), "is not a database or is damaged", "malformed"}},
      {"an empty SQLite file (made by hand, not by qv_make_demo_db)",
       base + sqlite,
       [&] { app_.WriteFile("qvdemo.db", ""); },
       {db.string(), "holds none of the suite's tables", "qv_make_demo_db"}},
      {"a SQLite database without one of the tables the service reads",
       base + sqlite,
       without({"H_S_Privilege"}),
       {db.string(), "缺少表 H_S_Privilege", "lacks the tables H_S_Privilege"}},
      // Every command checks its handset against them (it was made anew,
      // empty, and every handset was "beyond the limit").
      {"a SQLite database without the handsets",
       base + sqlite,
       without({"H_S_HandPad"}),
       {db.string(), "缺少表 H_S_HandPad", "lacks the tables H_S_HandPad"}},
      // The base-data export reads them (and loops on a failing start-up
      // load, as for a database that does not answer, when unchecked).
      {"a SQLite database without the halls, tables and dishes",
       base + "AutoUpdateDishs=1\r\n" + sqlite,
       without({"H_B_Hall", "H_B_Table", "H_B_Dish"}),
       {db.string(), "缺少表 ", "lacks the tables ", "H_B_Hall", "H_B_Table",
        "H_B_Dish"}},
      {"a stored password whose key file is lost",
       base + "Psd=ENC1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\r\n",
       [] {},
       {"Psd 无法解密", key.string(), "is missing", ini},
       true},
      {"a stored password of another key",
       base + "Psd=ENC1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\r\n",
       [&] { app_.WriteFile("SystemSet/qvsecret.key", std::string(32, 'k')); },
       {"Psd", key.string(), "not the key it was stored with"}},
      {"a key file of 7 random bytes, a password in ConnString",
       base + with_password,
       [&] {
         app_.WriteFile("SystemSet/qvsecret.key",
                        std::string("\x8f\x13\x00\xfe\x42\x99\x07", 7));
       },
       {key.string(), "无法使用", "does not hold a key",
        "stays in the clear in " + ini}},
      {"an empty key file, a password in ConnString",
       base + with_password,
       [&] { app_.WriteFile("SystemSet/qvsecret.key", ""); },
       {key.string(), "stays in the clear in " + ini}},
      {"a key file that cannot be read",
       base + with_password,
       [&] { fs::create_directories(key); },
       {key.string(), "cannot be used"}},
  };
  std::unique_ptr<RefusingPgServer> refusing;
  std::unique_ptr<platform::db::TestPgDatabase> empty_database;
  std::unique_ptr<DemoDatabase> tableless_demo;
  const tools::LoopbackPort unanswered;  // nothing listens there
  if (const auto server =
          platform::db::TestPgDatabase::ServerFromEnvironment()) {
    platform::db::ConnectionSpec no_database = *server;
    no_database.initial_catalog = "qv_no_such_database";
    platform::db::ConnectionSpec no_role = *server;
    no_role.user_id = "qv_no_such_role";
    refusing = std::make_unique<RefusingPgServer>();
    platform::db::ConnectionSpec refused_login = *server;
    refused_login.data_source = "127.0.0.1";
    refused_login.port = refusing->port();
    platform::db::ConnectionSpec down = *server;
    down.data_source = "127.0.0.1";
    down.port = unanswered.number();
    cases.push_back({"a database that does not exist",
                     base + pg(no_database),
                     [] {},
                     {"qv_no_such_database", "ConnString", "无法使用",
                      "cannot be used", "does not exist"}});
    empty_database = std::make_unique<platform::db::TestPgDatabase>(*server);
    cases.push_back(
        {"a database that answers but has no tables",
         base + pg(empty_database->spec()),
         [] {},
         {empty_database->name(), "ConnString", "没有本系统的表",
          "holds none of the suite's tables", "qv_make_demo_db --connection"}});
    tableless_demo = DemoDatabase::Make(Backend::kPostgresql);
    tableless_demo->Open().Execute("DROP TABLE H_B_Table");
    cases.push_back(
        {"a database without the tables of the desks",
         base + "AutoUpdateDishs=1\r\n" + pg(tableless_demo->spec()),
         [] {},
         {"缺少表 H_B_Table", "lacks the tables H_B_Table"}});
    cases.push_back({"a role that does not exist",
                     base + pg(no_role),
                     [] {},
                     {"qv_no_such_role", "does not exist"}});
    cases.push_back({"a refused password",
                     base + pg(refused_login),
                     [] {},
                     {"ConnString", "password authentication failed"}});
    cases.push_back(
        {"a server that refuses connections", base + pg(down), [] {}, {}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    fs::remove_all(app_.path() / "log");
    fs::remove_all(app_.path() / "SystemSet");
    app_.WriteFile("SystemSet/handSet.ini", c.settings);
    c.prepare();
    RunningProgram program(app_.path() / "QvHandSet", {"0"}, app_.path());
    if (c.named.empty()) {
      EXPECT_TRUE(program.WaitUntil([&] {
        return LinesWith(program.output(), "the database does not answer")
                   .size() >= 2;
      })) << program.output();
      EXPECT_EQ(program.Stop(), 0);
      EXPECT_TRUE(LinesWith(program.output(), "cannot start:").empty());
      continue;
    }
    const std::string said = ExpectOneStartLine(program, c.named);
    EXPECT_EQ(said.find("pw-Secret-1"), std::string::npos) << said;
    EXPECT_TRUE(LinesWith(program.output(), "does not answer").empty())
        << program.output();
    if (c.no_key_made) {
      EXPECT_FALSE(fs::exists(key));
    }
  }
}

// A database of an earlier build whose role may not create tables
// (PostgreSQL 15's default for a role that does not own the schema): the
// start ends at once with one line naming the tables it lacks and the file of
// the statements its owner runs; once the owner has run them, the service
// starts and its role uses the new tables.
TEST_F(ServiceStartTest, ARoleThatMayNotCreateIsToldOnceAndTheOwnerMendsIt) {
  const auto server = platform::db::TestPgDatabase::ServerFromEnvironment();
  if (!server) GTEST_SKIP() << "QV_TEST_PG is not set";
  const auto db = DemoDatabase::Make(Backend::kPostgresql);
  const std::string role = "qv_clerk_" + std::to_string(::getpid());
  platform::db::Connection owner = db->Open();
  for (const char* table :
       {"H_C_HandSetRequest", "H_C_KitchenTicketJob", "H_C_ScanTrade"}) {
    owner.Execute(std::string("DROP TABLE ") + table);
  }
  platform::db::Connection admin = platform::db::Connection::Open(*server);
  admin.Execute("CREATE ROLE " + role + " LOGIN");
  owner.Execute("REVOKE CREATE ON SCHEMA public FROM PUBLIC");
  owner.Execute(
      "GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN "
      "SCHEMA public TO " +
      role);
  owner.Execute("GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO " + role);
  platform::db::ConnectionSpec clerk = db->spec();
  clerk.user_id = role;
  app_.WriteFile("SystemSet/handSet.ini",
                 "[HandSetInfo]\r\nStartWait=0\r\nConnString=" +
                     platform::db::FormatConnectionString(clerk) + "\r\n");
  const fs::path sql = app_.path() / "log" / "schema_upgrade.sql";
  {
    ::setenv("QV_COMPUTER_NAME", "POS1", 1);
    RunningProgram program(app_.path() / "QvHandSet", {"0"}, app_.path());
    ::unsetenv("QV_COMPUTER_NAME");
    const std::string said = ExpectOneStartLine(
        program, {"缺少表 H_C_HandSetRequest, H_C_KitchenTicketJob, "
                  "H_C_ScanTrade",
                  "数据库所有者", sql.string(), "permission denied"});
    EXPECT_TRUE(LinesWith(program.output(), "does not answer").empty());
  }
  // The step run by hand for a counter's folder is told the same, the
  // statements in this folder's log, never in the counter's.
  const fs::path counter = app_.path() / "counter2";
  fs::create_directories(counter);
  fs::remove(sql);
  {
    RunningProgram step(app_.path() / "QvHandSet",
                        {"--start-step", counter.string()}, app_.path());
    EXPECT_EQ(step.WaitForExit(), 1) << step.output();
    EXPECT_NE(step.output().find(sql.string()), std::string::npos)
        << step.output();
  }
  EXPECT_TRUE(fs::exists(sql));
  EXPECT_FALSE(fs::exists(counter / "log"));
  // The owner runs the statements, one a line, as written.
  std::istringstream statements(
      app_.ReadFile("log/schema_upgrade.sql").value_or(""));
  int run = 0;
  for (std::string line; std::getline(statements, line);) {
    if (line.empty()) continue;
    owner.Execute(line);
    ++run;
  }
  EXPECT_GE(run, 6);  // three tables, their indexes, three grants
  ::setenv("QV_COMPUTER_NAME", "POS1", 1);
  GatePartner gateway(app_);
  Start({std::to_string(gateway.handle())});
  ::unsetenv("QV_COMPUTER_NAME");
  ASSERT_TRUE(gateway.WaitForHello(*backend_));
  ASSERT_TRUE(backend_->WaitForOutput("初始化手持资料完成"));
  EXPECT_EQ(backend_->Stop(), 0);
  EXPECT_TRUE(LinesWith(backend_->output(), "cannot start:").empty());
  {
    platform::db::Connection as_clerk = platform::db::Connection::Open(clerk);
    EXPECT_EQ(as_clerk.Execute("INSERT INTO H_C_KitchenTicketJob (Job_GUID) "
                               "VALUES ('j1')"),
              1);
    EXPECT_EQ(as_clerk.Execute("INSERT INTO H_C_ScanTrade (Trade_No, Bill_ID) "
                               "VALUES ('B1', 'B1')"),
              1);
  }
  owner.Execute("DROP OWNED BY " + role);
  admin.Execute("DROP ROLE " + role);
}

// The command line is checked before anything is touched: an unknown option,
// an argument that is no window or a second argument is said in one line on
// standard error and gives 2, and neither a file nor a folder is made, in the
// program folder or the window folder.
TEST_F(ServiceStartTest, AWrongCommandLineIsSaidInOneLineAndTouchesNothing) {
  fs::remove_all(app_.path() / "txt");
  struct Case {
    std::vector<std::string> args;
    int status;
    bool on_stdout;  // else on stderr
    const char* said;
  };
  const Case cases[] = {
      {{"--help"}, 0, true, "usage: QvHandSet"},
      {{"-h"}, 0, true, "usage: QvHandSet"},
      {{"--version"}, 0, true, "QvHandSet "},
      {{"-V"}, 0, true, "QvHandSet "},  // as ZQ -V
      {{"--verbose"}, 2, false, "QvHandSet: unknown option --verbose"},
      {{"-x"}, 2, false, "unknown option -x"},
      {{"-5"}, 2, false, "unknown option -5"},  // no window is negative
      {{"--help", "--version"}, 2, false, "--help takes nothing more"},
      {{"2000000001", "7"}, 2, false, "unexpected argument '7'"},
      // No window: the log and the lock file of a start are not made.
      {{"123abc"}, 2, false, "'123abc' 不是有效的窗口句柄"},
      {{"1"}, 2, false, "is no window handle"},  // a message value, no window
  };
  const fs::path windows = std::getenv("QV_MSG_DIR");
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += arg + " ";
    SCOPED_TRACE(shown);
    for (const bool want_stdout : {true, false}) {
      // One stream at a time: the other goes to /dev/null.
      std::vector<std::string> command = {
          "-c",
          std::string("exec \"$0\" \"$@\" ") +
              (want_stdout ? "2>/dev/null" : ">/dev/null"),
          (app_.path() / "QvHandSet").string()};
      command.insert(command.end(), c.args.begin(), c.args.end());
      RunningProgram program("/bin/sh", command, app_.path());
      EXPECT_EQ(program.WaitForExit(), c.status);
      const bool here = program.output().find(c.said) != std::string::npos;
      EXPECT_EQ(here, want_stdout == c.on_stdout) << program.output();
      if (!c.on_stdout && !want_stdout) {
        EXPECT_EQ(
            std::count(program.output().begin(), program.output().end(), '\n'),
            1)
            << program.output();
      }
    }
    std::vector<std::string> made;
    for (const fs::path& folder : {app_.path(), windows}) {
      for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename() != "QvHandSet")
          made.push_back(entry.path().string());
      }
    }
    EXPECT_TRUE(made.empty()) << made.front();
  }
}

// What a killed program left is gone after a start: the temporaries of its
// atomic writes (OptFile, SystemSet, TXT, the program folder) and its window
// name; a live program's temporary and window stay.
TEST_F(ServiceStartTest, RemovesWhatAKilledProgramLeftAndNothingOfALiveOne) {
  const auto db = DemoDatabase::Make(Backend::kSqlite);
  app_.WriteFile("SystemSet/handSet.ini",
                 "[HandSetInfo]\r\nStartWait=0\r\nConnString=" +
                     db->connection_string() + "\r\n");
  const std::string ended = std::to_string(platform::proc::testing::EndedPid());
  platform::proc::Process live =
      platform::proc::Process::Start("/bin/sleep", {"600"});
  const std::string alive = std::to_string(live.pid());
  const std::vector<std::string> left = {
      "OptFile/.Collect.ini.k2Jd8Q",                // of an older version
      "OptFile/.PayBill.ini." + ended + ".p0Q9xZ",  // of a killed process
      "SystemSet/.handSet.ini." + ended + ".Zz0a1B",
      "SystemSet/.qvsecret.key." + ended + ".new0f3a9b",
      "txt/.R1.TXT.aB3dE9",
      ".ZQ.pid." + ended + ".Qw3Er5",
  };
  const std::vector<std::string> kept = {
      "txt/.T1.TXT." + alive + ".aB3dE9",  // a live gateway's, being written
      ".bashrc.backup",                    // no temporary of ours
      "OptFile/Collect.ini",
  };
  for (const std::string& name : left) app_.WriteFile(name, "left");
  for (const std::string& name : kept) app_.WriteFile(name, "kept");
  // A window name nobody receives on (bound, then closed, not removed).
  const fs::path windows = std::getenv("QV_MSG_DIR");
  const fs::path dead = windows / "2000000002";
  platform::msg::testing::LeaveDeadWindowName(dead);
  GatePartner gateway(app_);
  Start({std::to_string(gateway.handle())});
  ASSERT_TRUE(gateway.WaitForHello(*backend_));  // its window was not taken
  for (const std::string& name : left) {
    EXPECT_FALSE(app_.Exists(name)) << name;
  }
  for (const std::string& name : kept) {
    EXPECT_TRUE(app_.Exists(name)) << name;
  }
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(fs::exists(windows / std::to_string(gateway.handle())));
  ASSERT_TRUE(
      backend_->WaitForOutput("removed what an earlier run left: 6 "
                              "temporary files"));
  EXPECT_NE(backend_->output().find("OptFile/.Collect.ini.k2Jd8Q"),
            std::string::npos);
  EXPECT_NE(backend_->output().find("1 window names"), std::string::npos)
      << backend_->output();
  EXPECT_TRUE(gateway.Exchange("GT   0028\r\n", *backend_));
  EXPECT_EQ(backend_->Stop(), 0);
}

}  // namespace
}  // namespace e2e
