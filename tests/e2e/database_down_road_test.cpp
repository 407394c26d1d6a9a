// The site's database server stopped while the suite serves: QvHandSet
// (which starts the real gateway ZQ) on a PostgreSQL server of this test's
// own, stopped and started again by the test, the handheld on loopback.
// While it is down every command is refused in words that name the
// database; once it is back the same commands are served, with no restart.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backoffice/common/data/demo_database.h"
#include "platform/db/pg_test_server.h"
#include "tests/e2e/handheld_client.h"
#include "tests/e2e/handheld_road.h"
#include "tests/e2e/running_program.h"
#include "tests/e2e/suite_app_dir.h"
#include "tests/e2e/suite_backend.h"
#include "tools/handheld_registry.h"
#include "tools/handheld_reply.h"
#include "tools/handheld_requests.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using backoffice::common::testing::DemoDatabase;

constexpr const char* kHandheld = "PDA00001";

class DatabaseDownRoadTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!SuiteAppDir::HasBuiltProgram("ZQ")) {
      GTEST_SKIP() << "the gateway ZQ is not built in " << BuiltAppDir();
    }
    server_ = platform::db::TestPgServer::Make();
    if (!server_) GTEST_SKIP() << "PostgreSQL is not installed";
    db_ = DemoDatabase::MakeOn(server_->spec());
    AddSuite(app_, db_->connection_string());
    fs::create_directories(app_.path() / "txt");
    app_.WriteFile("SystemSet/handSet.ini",
                   "[HandSetInfo]\r\nStartWait=0\r\nAutoUpdateDishs=1\r\n"
                   "ComputerName=POS1\r\nConnString=" +
                       db_->connection_string() +
                       "\r\n[Printers]\r\n*=folder:prints\r\n");
    tools::WriteHandheldRegistry(app_.path(), {{1, kHandheld, "1"}});
    backend_ = StartBackend(app_, port_);
    ASSERT_TRUE(GatewayListens(*backend_, port_))
        << "the gateway never listened on " << port_;
  }

  void TearDown() override {
    if (backend_) {
      EXPECT_EQ(backend_->Stop(), 0);
    }
    ReportSuite(app_, backend_.get(), HasFailure());
  }

  tools::RequestEnvelope Envelope() { return {kHandheld, ++seq_}; }

  std::string Exchange(const std::string& request) {
    const auto reply = ExchangeOnce(port_, request);
    EXPECT_TRUE(reply) << "no reply to " << request;
    return reply.value_or("");
  }

  std::unique_ptr<platform::db::TestPgServer> server_;
  std::unique_ptr<DemoDatabase> db_;
  SuiteAppDir app_;
  tools::LoopbackPort held_port_;
  std::uint16_t port_ = held_port_.number();
  std::unique_ptr<RunningProgram> backend_;
  int seq_ = 0;
};

TEST_F(DatabaseDownRoadTest, RefusesNamingTheDatabaseAndServesWhenItIsBack) {
  const auto login = [&] {
    return tools::LoginRequest(Envelope(), "0001", "1234", kHandheld);
  };
  ASSERT_FALSE(tools::JudgeReply(Exchange(login())).refused);
  // A table with a bill, ordered before the server stops.
  ASSERT_FALSE(tools::JudgeReply(Exchange(tools::OpenDeskRequest(
                                     Envelope(), "A001", "2", "0001")))
                   .refused);
  {
    const std::string reply = Exchange(tools::AddDishRequest(
        Envelope(), "A001", "0001", {Row("2", "02101", "1", "份")}));
    ASSERT_FALSE(tools::JudgeReply(reply).refused) << reply;
  }

  struct Command {
    const char* caption;
    std::function<std::string()> request;
    const char* refusal;  // while the database is down
  };
  int uid = 2;
  const std::vector<Command> commands = {
      {"login", login, "0001登陆失败,数据库未连接,请稍后再操作."},
      {"the tables' states",
       [&] { return tools::DeskStateRequest(Envelope(), "0001", ""); },
       "桌台刷新失败,数据库未连接,请稍后再操作."},
      {"open",
       [&] { return tools::OpenDeskRequest(Envelope(), "A003", "2", "0001"); },
       "A003开台失败,数据库未连接,请稍后再操作."},
      {"order",
       [&] {
         return tools::AddDishRequest(
             Envelope(), "A001", "0001",
             {Row(std::to_string(++uid), "02102", "1", "份")});
       },
       "A001点菜失败,数据库未连接,请稍后再操作."},
      {"bill",
       [&] { return tools::DeskDetailRequest(Envelope(), "A001", false); },
       "查询[A001] 桌台查询发生错误,数据库未连接,请稍后再操作."},
      {"total",
       [&] { return tools::DeskDetailRequest(Envelope(), "A001", true); },
       "查询[A001] A001,数据库未连接,请稍后再操作."},
      {"settle",
       [&] {
         return tools::PayBillRequest(Envelope(), "A001", "0001", "70.00",
                                      std::to_string(++uid), {{"Cash", "70"}});
       },
       "\nA001结账失败,数据库未连接,请稍后再操作."},
  };

  // While it is down, each is refused and says why; nothing of a gate
  // record (a bill number made of it, the request's lines) is in a reply.
  server_->Stop();
  for (const Command& command : commands) {
    SCOPED_TRACE(command.caption);
    const std::string reply = Exchange(command.request());
    const tools::ReplyVerdict verdict = tools::JudgeReply(reply);
    EXPECT_TRUE(verdict.refused) << reply;
    EXPECT_EQ(verdict.describe, Describe(command.refusal)) << reply;
  }

  // Back: the same commands are served, by the same service.
  server_->Start();
  for (const Command& command : commands) {
    SCOPED_TRACE(command.caption);
    const std::string reply = Exchange(command.request());
    EXPECT_FALSE(tools::JudgeReply(reply).refused) << reply;
  }
}

}  // namespace
}  // namespace e2e
