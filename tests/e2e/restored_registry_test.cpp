// A gateway registry that lost what it counted while the database kept what
// was booked: restored from the README's backup (the registry zqlist*.dat,
// without its journal), or made anew for the same handheld. The handheld
// logs in and orders on from the count its login gives it, or goes on
// without a login where the restored registry holds its binding: every new
// request is booked and printed, none taken for one booked before, neither
// under its running number nor under a number the gateway gives. The real
// QvHandSet and ZQ in a fresh program folder, on SQLite and PostgreSQL.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "backoffice/common/data/demo_database.h"
#include "platform/db/connection.h"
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
using platform::db::Backend;

constexpr const char* kRestoredUid = "PDA00001";

enum class RegistryLoss {
  kRestored,  // the registry copied back from the backup, no journal
  kMadeAnew,  // a new registry with the handheld registered again
};

struct LossCase {
  Backend backend;
  RegistryLoss lost;
};

class RestoredRegistryTest : public testing::TestWithParam<LossCase> {
 protected:
  void SetUp() override {
    if (!SuiteAppDir::HasBuiltProgram("ZQ")) {
      GTEST_SKIP() << "the gateway ZQ is not built in " << BuiltAppDir();
    }
    db_ = DemoDatabase::Make(GetParam().backend);
    if (!db_) GTEST_SKIP() << "QV_TEST_PG is not set";
    AddSuite(app_, db_->connection_string());
    tools::WriteHandheldRegistry(app_.path(), {{1, kRestoredUid, "1"}});
  }

  void TearDown() override {
    if (backend_) backend_->Stop();
    ReportSuite(app_, backend_.get(), HasFailure());
  }

  // The README's backup of the registry, taken while the service runs.
  fs::path BackUp() {
    const fs::path backup = app_.path().parent_path() / "backup";
    fs::create_directories(backup);
    for (const fs::directory_entry& entry :
         fs::directory_iterator(app_.path())) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("zqlist") && name.ends_with(".dat")) {
        fs::copy_file(entry.path(), backup / name);
      }
    }
    return backup;
  }
  // The registry lost: the backup put back, or the handheld registered anew.
  void LoseRegistry(const fs::path& backup) {
    for (const fs::directory_entry& entry :
         fs::directory_iterator(app_.path())) {
      if (entry.path().filename().string().starts_with("zqlist")) {
        fs::remove(entry.path());
      }
    }
    if (GetParam().lost == RegistryLoss::kRestored) {
      for (const fs::directory_entry& entry : fs::directory_iterator(backup)) {
        fs::copy_file(entry.path(), app_.path() / entry.path().filename());
      }
    } else {
      tools::WriteHandheldRegistry(app_.path(), {{1, kRestoredUid, "1"}});
    }
  }

  void Start() {
    backend_ = StartBackend(app_, port_, kDemoCounter);
    ASSERT_TRUE(GatewayListens(*backend_, port_))
        << "the gateway never listened on " << port_;
  }
  void Stop() {
    backend_->Stop();
    backend_.reset();
  }

  std::string Accepted(const std::string& request) {
    std::optional<std::string> reply;
    try {
      reply = ExchangeOnce(port_, request);
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();
    }
    EXPECT_TRUE(reply && !tools::JudgeReply(*reply).refused)
        << tools::RequestCaption(request) << ": " << reply.value_or("none");
    return reply.value_or("");
  }

  // The handheld's login: it numbers its orders from the count it gives.
  void LogIn() {
    const std::string reply = Accepted(tools::LoginRequest(
        {kRestoredUid, ++seq_}, "0001", "1234", kRestoredUid));
    next_ = std::stoll(tools::ReplyValue(reply, "dishcount"));
  }
  // An order of one 02101 at A001 under the handheld's next number.
  void OrderOne() {
    const std::string reply = Accepted(tools::AddDishRequest(
        {kRestoredUid, ++seq_}, "A001", "0001",
        {Row(std::to_string(next_++), "02101", "1", "份")}));
    EXPECT_NE(tools::ReadableReply(reply).find("点菜成功"), std::string::npos)
        << reply;
  }

  // The handheld logs in, the registry is backed up, then the handheld
  // opens A001 and orders (the opening under a number the gateway gives)
  // and hurries the dish once; the backup.
  fs::path HurryOnceAfterABackUp() {
    LogIn();
    const fs::path backup = BackUp();
    Accepted(
        tools::OpenDeskRequest({kRestoredUid, ++seq_}, "A001", "2", "0001"));
    OrderOne();
    line_ = db_->Open()
                .QueryFirst("SELECT Dish_OrderID AS s FROM H_C_BillDetail")
                ->AsText("s");
    Accepted(Hurry());
    EXPECT_EQ(Hurried(), 1);
    return backup;
  }
  // A hurry of the dish HurryOnceAfterABackUp ordered.
  std::string Hurry() {
    return tools::HastenRequest({kRestoredUid, ++seq_}, "A001", "0001", line_,
                                "");
  }
  // Two more hurries of that dish, each done: none refused as another
  // request's or answered as done without being done.
  void HurryTwiceMore() {
    for (int i = 0; i < 2; ++i) {
      const std::string reply = Accepted(Hurry());
      EXPECT_EQ(tools::ReadableReply(reply).find("已用于"), std::string::npos)
          << reply;
    }
    EXPECT_EQ(Hurried(), 3);
  }
  // How often that dish was hurried.
  std::int64_t Hurried() {
    return db_->Open()
        .QueryFirst(
            "SELECT HurryDishTimes AS n FROM H_C_BillDetail WHERE "
            "Dish_OrderID = ?",
            {line_})
        ->AsInt("n");
  }

  std::int64_t Lines() {
    return db_->Open()
        .QueryFirst("SELECT COUNT(*) AS n FROM H_C_BillDetail")
        ->AsInt("n");
  }

  SuiteAppDir app_;
  std::unique_ptr<DemoDatabase> db_;
  tools::LoopbackPort held_port_;
  std::uint16_t port_ = held_port_.number();
  std::unique_ptr<RunningProgram> backend_;
  int seq_ = 0;
  long long next_ = 0;
  std::string line_;  // the line HurryOnceAfterABackUp ordered
};

TEST_P(RestoredRegistryTest, NewOrdersAfterTheRegistryLostItsCountAreBooked) {
  Start();
  if (HasFatalFailure()) return;
  const fs::path backup = BackUp();
  LogIn();
  Accepted(tools::OpenDeskRequest({kRestoredUid, ++seq_}, "A001", "2", "0001"));
  for (int i = 0; i < 3; ++i) OrderOne();
  ASSERT_EQ(Lines(), 3);
  ASSERT_EQ(TicketsOnceThere(*backend_, app_, 3).size(), 3u);
  Stop();
  LoseRegistry(backup);

  Start();
  if (HasFatalFailure()) return;
  seq_ = 0;  // the handheld was started again too
  LogIn();
  EXPECT_GT(next_, 4) << "the login's count is one already booked";
  for (int i = 0; i < 3; ++i) OrderOne();
  EXPECT_EQ(Lines(), 6);
  EXPECT_EQ(TicketsOnceThere(*backend_, app_, 6).size(), 6u);
}

// The requests the gateway numbers (a hurry, an opening, a gift, a move) after
// the registry lost the gateway's count: the numbers it gives are above the
// ones the back-end booked today, so each hurry is done, none refused as
// another request's number or answered as one booked before. The restored
// registry holds the binding of the login before the backup: the handheld
// goes on without a login, and its hurry is refused for the login the
// service started again never saw, not answered as done; the one made anew
// binds nothing until the login.
TEST_P(RestoredRegistryTest, HurriesAfterTheRegistryLostItsCountAreDone) {
  Start();
  if (HasFatalFailure()) return;
  const fs::path backup = HurryOnceAfterABackUp();
  if (HasFailure()) return;
  Stop();
  LoseRegistry(backup);

  Start();
  if (HasFatalFailure()) return;
  if (GetParam().lost == RegistryLoss::kRestored) {
    for (int i = 0; i < 2; ++i) {
      const std::optional<std::string> reply = ExchangeOnce(port_, Hurry());
      ASSERT_TRUE(reply);
      EXPECT_EQ(tools::JudgeReply(*reply).describe, "请重新登陆后操作")
          << *reply;
    }
    EXPECT_EQ(Hurried(), 1);
  }
  seq_ = 0;  // the handheld was started again
  LogIn();
  HurryTwiceMore();
}

// The registry lost its counts while the service runs and only the gateway
// starts again (killed, the service starts it anew): the back-end still has
// the waiter at the handset, and the restored registry its binding, so the
// handheld goes on without a login. The numbers the new gateway gives are
// above those the back-end booked (it reads them at its start), so each
// hurry is done, none refused as another request's or answered as done. The
// registry made anew binds nothing: there the handheld logs in first.
TEST_P(RestoredRegistryTest,
       HurriesAfterOnlyTheGatewayRestartedOnALostRegistryAreDone) {
  Start();
  if (HasFatalFailure()) return;
  const fs::path backup = HurryOnceAfterABackUp();
  if (HasFailure()) return;
  // No request comes between: the running gateway reads no registry.
  LoseRegistry(backup);
  ASSERT_TRUE(KillGateway(app_, *backend_, port_));

  if (GetParam().lost == RegistryLoss::kMadeAnew) {
    seq_ = 0;
    LogIn();
  }
  HurryTwiceMore();
}

INSTANTIATE_TEST_SUITE_P(
    BackendsAndLosses, RestoredRegistryTest,
    testing::Values(LossCase{Backend::kSqlite, RegistryLoss::kRestored},
                    LossCase{Backend::kSqlite, RegistryLoss::kMadeAnew},
                    LossCase{Backend::kPostgresql, RegistryLoss::kRestored},
                    LossCase{Backend::kPostgresql, RegistryLoss::kMadeAnew}),
    [](const testing::TestParamInfo<LossCase>& info) {
      return std::string(
                 backoffice::common::testing::BackendName(info.param.backend)) +
             (info.param.lost == RegistryLoss::kRestored ? "Restored"
                                                         : "MadeAnew");
    });

}  // namespace
}  // namespace e2e
