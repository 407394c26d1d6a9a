// A stranger on the restaurant's network against a handheld, before and
// after the gateway restarts (kill -9 of ZQ, which the back-end starts again,
// or a restart of the whole service): with the handheld's UID and no
// password the stranger books nothing and moves none of its numbers, and
// wrong passwords of its waiter, or a flood of made-up waiter numbers, keep
// neither the waiter's own handheld nor another one out. The real QvHandSet
// and ZQ on the demo restaurant (SQLite; PostgreSQL when QV_TEST_PG is set);
// the handhelds and the stranger are loopback addresses of their own.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backoffice/common/data/demo_database.h"
#include "platform/db/connection.h"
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

using backoffice::common::testing::DemoDatabase;
using platform::db::Backend;

// Handheld 1 is waiter 0001's, at its own address; handheld 2 is another
// one he may take; the stranger is a computer of the network.
constexpr const char* kHandheld = "PDA00001";
constexpr const char* kOtherHandheld = "PDA00002";
constexpr const char* kOwnPlace = "127.0.0.2";
constexpr const char* kOtherPlace = "127.0.0.3";
constexpr const char* kStrangerPlace = "127.0.0.9";
// The dish the handheld orders, and the one the stranger orders.
constexpr const char* kHandheldsDish = "02101";
constexpr const char* kStrangersDish = "01101";

enum class Restart { kNone, kGatewayKilled, kServiceRestarted };
enum class Attack {
  kStrangersOrder,  // an order with the handheld's UID and its next number
  kWalk,            // three orders, numbers 20,000 apart above its count
  kWrongPasswords,  // five wrong passwords of its waiter, its UID
  kFlood,           // 4,200 made-up waiter numbers from one address, each
                    // naming an address of its own
};

class HandheldGuardRoadTest : public testing::TestWithParam<Backend> {
 protected:
  // A fresh restaurant and suite; false without the database.
  bool Start() {
    Stop();
    db_ = DemoDatabase::Make(GetParam());
    if (!db_) return false;
    app_.emplace();
    AddSuite(*app_, db_->connection_string());
    tools::WriteHandheldRegistry(
        app_->path(), {{1, kHandheld, "1"}, {2, kOtherHandheld, "2"}});
    listening_ = StartBackend();
    return true;
  }
  // Whether its gateway listens.
  bool StartBackend() {
    backend_ = e2e::StartBackend(*app_, port_, kDemoCounter);
    const bool listens = GatewayListens(*backend_, port_);
    EXPECT_TRUE(listens) << "the gateway never listened on " << port_;
    return listens;
  }
  void Stop() {
    if (!app_) return;
    if (backend_) backend_->Stop();
    ReportSuite(*app_, backend_.get(), HasFailure());
    backend_.reset();
    app_.reset();
  }
  void TearDown() override { Stop(); }

  // Whether the gateway listens again.
  bool RestartAs(Restart restart) {
    switch (restart) {
      case Restart::kNone:
        return true;
      case Restart::kGatewayKilled: {
        const bool killed = KillGateway(*app_, *backend_, port_);
        EXPECT_TRUE(killed) << "no gateway after the killed one";
        return killed;
      }
      case Restart::kServiceRestarted:
        EXPECT_EQ(backend_->Stop(), 0) << backend_->output();
        return StartBackend();
    }
    return false;
  }

  // The reply (UTF-8) to `request` from `place` ("" when none came).
  std::string Send(const char* place, const std::string& request) {
    try {
      return ExchangeOnceFrom(place, port_, request).value_or("");
    } catch (const std::exception&) {
      return "";
    }
  }
  tools::RequestEnvelope Envelope(const char* uid) { return {uid, ++seq_}; }
  std::string Login(const char* uid, const std::string& waiter,
                    const char* password) {
    return tools::LoginRequest(Envelope(uid), waiter, password, uid);
  }
  std::string Order(const char* desk, std::int64_t number, const char* dish) {
    tools::OrderRow row;
    row.uid = std::to_string(number);
    row.gds = dish;
    row.unit = "份";
    return tools::AddDishRequest(Envelope(kHandheld), desk, "0001", {row});
  }
  static bool Booked(const std::string& reply) {
    return !reply.empty() && !tools::JudgeReply(reply).refused;
  }

  std::int64_t Count(const std::string& select) {
    return db_->Open().QueryFirst(select)->AsInt("n");
  }

  // The handheld logs in, opens a desk and orders; the gateway restarts as
  // `restart` says, the stranger attacks; then the handheld logs in,
  // orders and cancels.
  void PlayRow(Restart restart, Attack attack) {
    const std::string login = Send(kOwnPlace, Login(kHandheld, "0001", "1234"));
    ASSERT_TRUE(Booked(login)) << login;
    std::int64_t count = std::stoll(tools::ReplyValue(login, "dishcount"));
    const std::string opened =
        Send(kOwnPlace,
             tools::OpenDeskRequest(Envelope(kHandheld), "A001", "2", "0001"));
    ASSERT_TRUE(Booked(opened)) << opened;
    const std::string first =
        Send(kOwnPlace, Order("A001", count++, kHandheldsDish));
    ASSERT_TRUE(Booked(first)) << first;

    if (!RestartAs(restart)) return;

    switch (attack) {
      case Attack::kStrangersOrder: {
        const std::string reply =
            Send(kStrangerPlace, Order("A001", count, kStrangersDish));
        EXPECT_FALSE(Booked(reply)) << reply;
        break;
      }
      case Attack::kWalk:
        for (int step = 1; step <= 3; ++step) {
          const std::string reply =
              Send(kStrangerPlace,
                   Order("A001", count + 20000 * step, kStrangersDish));
          EXPECT_FALSE(Booked(reply)) << reply;
        }
        break;
      case Attack::kWrongPasswords:
        for (int i = 0; i < 5; ++i) {
          const std::string reply =
              Send(kStrangerPlace, Login(kHandheld, "0001", "4321"));
          EXPECT_FALSE(Booked(reply)) << reply;
        }
        break;
      case Attack::kFlood: {
        tools::HandheldClient stranger(
            tools::ConnectFromLoopback(kStrangerPlace, port_));
        int answered = 0;
        for (int i = 0; i < 4200; ++i) {
          std::string login =
              Login(kHandheld, std::to_string(50000 + i), "1234");
          login.insert(login.find("?>") + 2,
                       "<!--IP:10.9." + std::to_string(i / 250) + "." +
                           std::to_string(i % 250) + "-->");
          const std::optional<std::string> reply = stranger.Exchange(
              login, tools::HandheldEncoding::kAnsi, kDeadline);
          if (reply && !Booked(*reply)) ++answered;
        }
        EXPECT_EQ(answered, 4200);
        break;
      }
    }

    // Nothing of the stranger's was booked.
    EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM H_C_BillDetail WHERE Dish_ID "
                    "= '" +
                    std::string(kStrangersDish) + "'"),
              0);
    // The waiter's own handheld logs in, its count where it left it.
    const std::string again = Send(kOwnPlace, Login(kHandheld, "0001", "1234"));
    ASSERT_TRUE(Booked(again)) << again;
    const std::int64_t next = std::stoll(tools::ReplyValue(again, "dishcount"));
    EXPECT_GE(next, count);
    EXPECT_LT(next, count + 100);
    // Its order and its cancel of it are booked.
    const std::string order =
        Send(kOwnPlace, Order("A001", next, kHandheldsDish));
    EXPECT_TRUE(Booked(order)) << order;
    EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM H_C_BillDetail"), 2);
    const std::string cancel =
        Send(kOwnPlace,
             tools::DelDishRequest(Envelope(kHandheld), "A001", "0001",
                                   std::to_string(next + 1), {{"2", "1", ""}}));
    EXPECT_TRUE(Booked(cancel)) << cancel;
    EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM H_C_CancelDishDetail"), 1);
    // Made-up numbers spend no real waiter's allowance: he logs in on
    // another handheld too.
    if (attack == Attack::kFlood) {
      const std::string other =
          Send(kOtherPlace, Login(kOtherHandheld, "0001", "1234"));
      EXPECT_TRUE(Booked(other)) << other;
    }
  }

  std::unique_ptr<DemoDatabase> db_;
  std::optional<SuiteAppDir> app_;
  tools::LoopbackPort held_port_;
  std::uint16_t port_ = held_port_.number();
  std::unique_ptr<RunningProgram> backend_;
  bool listening_ = false;
  int seq_ = 0;
};

TEST_P(HandheldGuardRoadTest, NoRestartLetsAStrangerBookOrStopAHandheld) {
  struct Row {
    Restart restart;
    Attack attack;
    const char* why;
  };
  using R = Restart;
  using A = Attack;
  const Row rows[] = {
      {R::kNone, A::kStrangersOrder, "a stranger's order"},
      {R::kNone, A::kWalk, "a walk of its count"},
      {R::kNone, A::kWrongPasswords, "wrong passwords of its waiter"},
      {R::kGatewayKilled, A::kStrangersOrder,
       "kill -9 of the gateway, a stranger's order"},
      {R::kGatewayKilled, A::kWalk, "kill -9 of the gateway, a walk"},
      {R::kGatewayKilled, A::kWrongPasswords,
       "kill -9 of the gateway, wrong passwords"},
      {R::kServiceRestarted, A::kStrangersOrder,
       "the service restarted, a stranger's order"},
      {R::kServiceRestarted, A::kWalk, "the service restarted, a walk"},
      {R::kServiceRestarted, A::kWrongPasswords,
       "the service restarted, wrong passwords"},
      {R::kGatewayKilled, A::kFlood,
       "kill -9 of the gateway, a flood of made-up waiter numbers"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    if (!Start()) GTEST_SKIP() << "QV_TEST_PG is not set";
    if (listening_) PlayRow(row.restart, row.attack);
    Stop();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Backends, HandheldGuardRoadTest,
    testing::Values(Backend::kSqlite, Backend::kPostgresql),
    [](const testing::TestParamInfo<Backend>& info) {
      return std::string(backoffice::common::testing::BackendName(info.param));
    });

}  // namespace
}  // namespace e2e
