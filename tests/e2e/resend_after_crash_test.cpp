// A back-end killed (kill -9) after it booked a request and before its answer
// reached the gateway: the handheld, which got no answer, sends the same
// bytes again once the suite runs again, and is told it was booked; nothing
// is booked twice. The real QvHandSet and ZQ in a fresh program folder; the
// kill comes from a preloaded fault at the rename of the answer file R1.TXT.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <pugixml.hpp>
#include <string>

#include "backoffice/common/data/demo_database.h"
#include "platform/db/connection.h"
#include "tests/e2e/handheld_client.h"
#include "tests/e2e/handheld_road.h"
#include "tests/e2e/running_program.h"
#include "tests/e2e/suite_app_dir.h"
#include "tests/e2e/suite_backend.h"
#include "tools/handheld_client.h"
#include "tools/handheld_registry.h"
#include "tools/handheld_reply.h"
#include "tools/handheld_requests.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using backoffice::common::testing::DemoDatabase;
using platform::db::Backend;

constexpr const char* kHandheld = "PDA00001";

// Whether process `pid` is gone (a zombie nobody reaps counts as gone: it
// holds no port any more).
bool ProcessGone(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string fields;
  std::getline(stat, fields);
  const std::size_t end = fields.rfind(')');
  return end != std::string::npos && end + 2 < fields.size() &&
         fields[end + 2] == 'Z';
}

class ResendAfterCrashTest : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (!SuiteAppDir::HasBuiltProgram("ZQ")) {
      GTEST_SKIP() << "the gateway ZQ is not built in " << BuiltAppDir();
    }
    db_ = DemoDatabase::Make(GetParam());
    if (!db_) GTEST_SKIP() << "QV_TEST_PG is not set";
    AddSuite(app_, db_->connection_string());
    tools::WriteHandheldRegistry(app_.path(), {{1, kHandheld, "1"}});
    port_ = FreeLoopbackPort();
  }

  void TearDown() override {
    if (backend_) backend_->Stop();
    ReportSuite(app_, backend_.get(), HasFailure());
  }

  // Starts the suite; with `kill_code` the back-end dies at its answer to
  // the first request of that gate code.
  void Start(const char* kill_code = nullptr) {
    if (kill_code != nullptr) {
      ::setenv("LD_PRELOAD", QV_KILL_AT_ANSWER_LIB, 1);
      ::setenv("QV_KILL_AT_ANSWER", kill_code, 1);
      // The fault carries no sanitizer of its own.
      const char* asan = std::getenv("ASAN_OPTIONS");
      ::setenv("ASAN_OPTIONS",
               (std::string(asan != nullptr ? asan : "") +
                ":verify_asan_link_order=0")
                   .c_str(),
               1);
    }
    backend_ = StartBackend(app_, port_, kDemoCounter);
    ::unsetenv("LD_PRELOAD");
    ::unsetenv("QV_KILL_AT_ANSWER");
    ASSERT_TRUE(GatewayListens(*backend_, port_))
        << "the gateway never listened on " << port_;
  }

  // The reply (UTF-8) of one request on a connection of its own; nullopt
  // when none came.
  std::optional<std::string> Send(const std::string& request) {
    try {
      return ExchangeOnce(port_, request);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  std::string Accepted(const std::string& request) {
    const std::optional<std::string> reply = Send(request);
    EXPECT_TRUE(reply && !tools::JudgeReply(*reply).refused)
        << tools::RequestCaption(request) << ": " << reply.value_or("none");
    return reply.value_or("");
  }

  // Sends `request`, at whose answer the back-end dies; waits until the
  // back-end and its gateway are gone.
  void SendAndCrash(const std::string& request) {
    const auto gateway_pid = app_.ReadFile("ZQ.pid");
    ASSERT_TRUE(gateway_pid);
    const std::optional<std::string> reply = Send(request);
    if (reply) {
      EXPECT_TRUE(tools::JudgeReply(*reply).refused)
          << "the crash was answered as a success: " << *reply;
    }
    const std::optional<int> status = backend_->WaitForExit();
    ASSERT_TRUE(status) << "the back-end was not killed at its answer";
    EXPECT_EQ(*status, 128 + SIGKILL);
    const pid_t zq = std::atoi(gateway_pid->c_str());
    ASSERT_TRUE(backend_->WaitUntil([zq] { return ProcessGone(zq); }))
        << "the gateway outlived its back-end";
  }

  tools::RequestEnvelope Envelope() { return {kHandheld, ++seq_}; }

  void LogInAndOpen(const char* desk) {
    Accepted(tools::LoginRequest(Envelope(), "0001", "1234", kHandheld));
    Accepted(tools::OpenDeskRequest(Envelope(), desk, "2", "0001"));
  }

  std::int64_t Count(const std::string& select) {
    return db_->Open().QueryFirst(select)->AsInt("n");
  }

  SuiteAppDir app_;
  std::unique_ptr<DemoDatabase> db_;
  std::uint16_t port_ = 0;
  std::unique_ptr<RunningProgram> backend_;
  int seq_ = 0;
};

TEST_P(ResendAfterCrashTest, AnOrderBookedJustBeforeACrashIsBookedOnce) {
  Start("DC");
  if (HasFatalFailure()) return;
  LogInAndOpen("A001");
  const std::string order = tools::AddDishRequest(
      Envelope(), "A001", "0001",
      {Row("21", "02101", "2", "份"), Row("22", "03101", "1", "份")});
  SendAndCrash(order);
  if (HasFatalFailure()) return;
  ASSERT_EQ(Count("SELECT COUNT(*) AS n FROM H_C_BillDetail"), 2)
      << "the order was not committed before the crash";

  // Nobody is logged on at the new back-end; the same bytes again.
  Start();
  if (HasFatalFailure()) return;
  const std::string reply = Accepted(order);
  EXPECT_NE(tools::ReadableReply(reply).find("点菜成功"), std::string::npos)
      << reply;
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM H_C_BillDetail"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM H_C_BillDetail WHERE Dish_ID = "
                  "'02101' AND Dish_Amount = 2"),
            1);
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM H_C_KitchenTicketJob"), 1);
  EXPECT_EQ(TicketsOnceThere(*backend_, app_, 1).size(),
            1u);  // the stored ticket, printed once
  // Anything new still needs a login.
  const std::optional<std::string> another = Send(tools::AddDishRequest(
      Envelope(), "A001", "0001", {Row("23", "02102", "1", "份")}));
  ASSERT_TRUE(another);
  EXPECT_EQ(tools::JudgeReply(*another).describe, "请重新登陆后操作");
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM H_C_BillDetail"), 2);
}

TEST_P(ResendAfterCrashTest, ASettlementBookedJustBeforeACrashIsBookedOnce) {
  Start("ZFJZ");
  if (HasFatalFailure()) return;
  LogInAndOpen("A001");
  Accepted(tools::AddDishRequest(Envelope(), "A001", "0001",
                                 {Row("21", "02101", "2", "份")}));
  pugi::xml_document total;
  total.load_string(
      Accepted(tools::DeskDetailRequest(Envelope(), "A001", true)).c_str());
  const std::string due = total.child("vorlink")
                              .child("data")
                              .child("desk")
                              .attribute("pay")
                              .value();
  ASSERT_FALSE(due.empty());
  const std::string pay = tools::PayBillRequest(Envelope(), "A001", "0001", due,
                                                "24", {{"Cash", due}});
  SendAndCrash(pay);
  if (HasFatalFailure()) return;
  ASSERT_EQ(Count("SELECT COUNT(*) AS n FROM H_C_BillInfo WHERE "
                  "CurrentStatus = 1"),
            1)
      << "the settlement was not committed before the crash";

  Start();
  if (HasFatalFailure()) return;
  const std::string reply = Accepted(pay);
  EXPECT_NE(tools::ReadableReply(reply).find("结账完成"), std::string::npos)
      << reply;
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM H_C_BillPayment"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM H_C_BillInfo WHERE "
                  "CurrentStatus = 1"),
            1);
}

INSTANTIATE_TEST_SUITE_P(
    Backends, ResendAfterCrashTest,
    testing::Values(Backend::kSqlite, Backend::kPostgresql),
    [](const testing::TestParamInfo<Backend>& info) {
      return std::string(backoffice::common::testing::BackendName(info.param));
    });

}  // namespace
}  // namespace e2e
