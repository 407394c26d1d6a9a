// A back-end killed (kill -9) after it booked a request and before its answer
// reached the gateway: the handheld, which got no answer, sends the same
// bytes again once the suite runs again, and is told it was booked; nothing
// is booked twice. And two handhelds whose settlements carry the same key
// each settle their own bill. The real QvHandSet and ZQ in a fresh program
// folder; the kill comes from a preloaded fault at the rename of the answer
// file R1.TXT.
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
#include "platform/money/money.h"
#include "tests/build_tree.h"
#include "tests/e2e/handheld_client.h"
#include "tests/e2e/handheld_road.h"
#include "tests/e2e/running_program.h"
#include "tests/e2e/suite_app_dir.h"
#include "tests/e2e/suite_backend.h"
#include "tools/handheld_client.h"
#include "tools/handheld_registry.h"
#include "tools/handheld_reply.h"
#include "tools/handheld_requests.h"
#include "tools/loopback_port.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using backoffice::common::testing::DemoDatabase;
using platform::db::Backend;

constexpr const char* kHandheld = "PDA00001";
// Terminals 3 and 4.
constexpr const char* kThird = "PDA00003";
constexpr const char* kFourth = "PDA00004";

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
    tools::WriteHandheldRegistry(
        app_.path(),
        {{1, kHandheld, "1"}, {3, kThird, "3"}, {4, kFourth, "4"}});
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

  // Sends `request`, at whose answer the back-end dies; checks that it was
  // booked (`booked` counts `rows` rows), starts the suite again and sends
  // the same bytes, whose reply must say `answer`.
  void CrashAndSendAgain(const std::string& request, const std::string& booked,
                         std::int64_t rows, const char* answer) {
    SendAndCrash(request);
    if (HasFatalFailure()) return;
    ASSERT_EQ(Count(booked), rows) << tools::RequestCaption(request)
                                   << " was not committed before the crash";
    // Nobody is logged on at the new back-end.
    Start();
    if (HasFatalFailure()) return;
    const std::string reply = Accepted(request);
    EXPECT_NE(tools::ReadableReply(reply).find(answer), std::string::npos)
        << reply;
  }

  tools::RequestEnvelope Envelope(const char* uid = kHandheld) {
    return {uid, ++seq_};
  }

  // The amount due of `desk`'s bill, totalled by the back-end for the
  // handheld `uid`.
  std::string Due(const char* desk, const char* uid = kHandheld) {
    pugi::xml_document total;
    total.load_string(
        Accepted(tools::DeskDetailRequest(Envelope(uid), desk, true)).c_str());
    return total.child("vorlink")
        .child("data")
        .child("desk")
        .attribute("pay")
        .value();
  }

  void LogInAndOpen(const char* desk) {
    Accepted(tools::LoginRequest(Envelope(), "0001", "1234", kHandheld));
    Accepted(tools::OpenDeskRequest(Envelope(), desk, "2", "0001"));
  }

  std::int64_t Count(const std::string& select) {
    return db_->Open().QueryFirst(select)->AsInt("n");
  }

  SuiteAppDir app_;
  std::unique_ptr<DemoDatabase> db_;
  tools::LoopbackPort held_port_;
  std::uint16_t port_ = held_port_.number();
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
  CrashAndSendAgain(order, "SELECT COUNT(*) AS n FROM H_C_BillDetail", 2,
                    "点菜成功");
  if (HasFatalFailure()) return;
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

// The counter changes the price of a dish while an order's answer is lost:
// the same bytes again (price "-1") get the new menu price from the gateway,
// and the order is still the one booked.
TEST_P(ResendAfterCrashTest, AnOrderSentAgainAfterItsPriceChangedIsBookedOnce) {
  Start("DC");
  if (HasFatalFailure()) return;
  LogInAndOpen("A001");
  const std::string order = tools::AddDishRequest(
      Envelope(), "A001", "0001", {Row("21", "02101", "2", "份")});
  SendAndCrash(order);
  if (HasFatalFailure()) return;
  ASSERT_EQ(Count("SELECT COUNT(*) AS n FROM H_C_BillDetail"), 1);
  const auto price = [this] {
    return db_->Open()
        .QueryFirst("SELECT Dish_Price FROM H_C_BillDetail")
        ->AsMoney("Dish_Price");
  };
  const platform::money::Money booked = price();
  // The menu the restarted suite hands the gateway has the new price.
  db_->Open().Execute(
      "UPDATE H_B_DishPrice SET Price = Price + 5 WHERE Dish_ID = '02101'");
  Start();
  if (HasFatalFailure()) return;
  const std::string reply = Accepted(order);
  EXPECT_NE(tools::ReadableReply(reply).find("点菜成功"), std::string::npos)
      << reply;
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM H_C_BillDetail"), 1);
  EXPECT_EQ(price(), booked);
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM H_C_KitchenTicketJob"), 1);
}

TEST_P(ResendAfterCrashTest, ASettlementBookedJustBeforeACrashIsBookedOnce) {
  Start("ZFJZ");
  if (HasFatalFailure()) return;
  LogInAndOpen("A001");
  Accepted(tools::AddDishRequest(Envelope(), "A001", "0001",
                                 {Row("21", "02101", "2", "份")}));
  const std::string due = Due("A001");
  ASSERT_FALSE(due.empty());
  const std::string pay = tools::PayBillRequest(Envelope(), "A001", "0001", due,
                                                "24", {{"Cash", due}});
  CrashAndSendAgain(
      pay, "SELECT COUNT(*) AS n FROM H_C_BillInfo WHERE CurrentStatus = 1", 1,
      "结账完成");
  if (HasFatalFailure()) return;
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM H_C_BillPayment"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM H_C_BillInfo WHERE "
                  "CurrentStatus = 1"),
            1);
}

TEST_P(ResendAfterCrashTest, ACancelBookedJustBeforeACrashIsBookedOnce) {
  Start("TC");
  if (HasFatalFailure()) return;
  LogInAndOpen("A001");
  Accepted(tools::AddDishRequest(Envelope(), "A001", "0001",
                                 {Row("21", "02101", "3", "份")}));
  const auto left = [this] {
    return db_->Open()
        .QueryFirst("SELECT Dish_Amount FROM H_C_BillDetail")
        ->AsMoney("Dish_Amount");
  };
  const std::string cancel = tools::DelDishRequest(
      Envelope(), "A001", "0001", "31", {{"1", "1", "上错菜"}});
  CrashAndSendAgain(cancel, "SELECT COUNT(*) AS n FROM H_C_CancelDishDetail", 1,
                    "退单成功");
  if (HasFatalFailure()) return;
  // Once more after a login.
  Accepted(tools::LoginRequest(Envelope(), "0001", "1234", kHandheld));
  // Re-entered by the waiter: a request of its own with the same lines.
  Accepted(tools::DelDishRequest(Envelope(), "A001", "0001", "31",
                                 {{"1", "1", "上错菜"}}));
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM H_C_CancelDishDetail"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM H_C_PrintDishDetail WHERE "
                  "PrintType = 30"),
            1);
  EXPECT_EQ(left(), platform::money::Money::FromYuan(2));
  // A cancel of its own (another running number) cancels.
  Accepted(tools::DelDishRequest(Envelope(), "A001", "0001", "32",
                                 {{"1", "1", "上错菜"}}));
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM H_C_CancelDishDetail"), 2);
  EXPECT_EQ(left(), platform::money::Money::FromYuan(1));

  // Late in a busy month the running numbers have five digits: two cancels
  // of one line, one after the other, each cancel.
  Accepted(tools::AddDishRequest(Envelope(), "A001", "0001",
                                 {Row("33", "02102", "2", "份")}));
  const std::string serial =
      std::to_string(Count("SELECT MAX(Dish_OrderID) AS n FROM H_C_BillDetail "
                           "WHERE Dish_Amount = 2"));
  for (const char* number : {"12341", "12342"}) {
    Accepted(tools::DelDishRequest(Envelope(), "A001", "0001", number,
                                   {{serial, "1", "上错菜"}}));
  }
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM H_C_CancelDishDetail"), 4);
  // The second line went whole; the first keeps its one.
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM H_C_BillDetail"), 1);
  EXPECT_EQ(left(), platform::money::Money::FromYuan(1));
}

// Handhelds 3 and 4 each number their payments: both settle with the
// running number 8, so their settlements carry the same key. Each settles
// its own bill of B002 (handheld 3 its next one with its next number); only
// a handheld's sending again of its own settlement is answered as booked.
TEST_P(ResendAfterCrashTest, TwoHandheldsWithOneRunningNumberEachSettle) {
  Start();
  if (HasFatalFailure()) return;
  for (const char* uid : {kThird, kFourth}) {
    Accepted(tools::LoginRequest(Envelope(uid), "0001", "1234", uid));
  }
  int order_number = 20;
  const auto open_and_order = [&] {
    Accepted(tools::OpenDeskRequest(Envelope(kThird), "B002", "2", "0001"));
    Accepted(tools::AddDishRequest(
        Envelope(kThird), "B002", "0001",
        {Row(std::to_string(++order_number), "02101", "1", "份")}));
  };
  const auto pay = [&](const char* uid, const std::string& due,
                       const char* number) {
    return tools::PayBillRequest(Envelope(uid), "B002", "0001", due, number,
                                 {{"Cash", due}});
  };
  const auto count = [this](const char* where) {
    return Count(std::string("SELECT COUNT(*) AS n FROM H_C_BillInfo WHERE "
                             "Table_ID = 'B002' AND ") +
                 where);
  };
  // A bill of the table each, settled by that handheld and sent again by it.
  std::int64_t round = 0;
  for (const auto& [uid, number] :
       {std::pair{kThird, "8"}, std::pair{kFourth, "8"},
        std::pair{kThird, "9"}}) {
    SCOPED_TRACE(std::to_string(++round) + " " + uid);
    open_and_order();
    const std::string due = Due("B002", uid);
    ASSERT_FALSE(due.empty());
    const std::string reply = Accepted(pay(uid, due, number));
    EXPECT_NE(tools::ReadableReply(reply).find("结账完成"), std::string::npos)
        << reply;
    EXPECT_EQ(count("CurrentStatus = 1"), round);
    EXPECT_EQ(count("CurrentStatus IN (0, 10)"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM H_C_BillPayment"), round);
    // Sent again: answered as booked, nothing booked.
    Accepted(pay(uid, due, number));
    EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM H_C_BillPayment"), round);
  }
  // Every bill paid once.
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT Bill_ID) AS n FROM H_C_BillPayment"),
            3);
}

INSTANTIATE_TEST_SUITE_P(
    Backends, ResendAfterCrashTest,
    testing::Values(Backend::kSqlite, Backend::kPostgresql),
    [](const testing::TestParamInfo<Backend>& info) {
      return std::string(backoffice::common::testing::BackendName(info.param));
    });

}  // namespace
}  // namespace e2e
