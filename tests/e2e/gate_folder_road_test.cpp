// The gate folder TXT handled by a person while the real suite runs
// (QvHandSet and the gateway ZQ it starts, a handheld on loopback): emptied,
// removed, renamed, replaced by a link. Judged from outside: the replies, the
// hurry count and the print rows in the database (SQLite, and PostgreSQL
// when QV_TEST_PG is set) and the gateway's day log.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "backoffice/common/data/demo_database.h"
#include "platform/db/connection.h"
#include "platform/text/cp936.h"
#include "tests/e2e/handheld_client.h"
#include "tests/e2e/handheld_road.h"
#include "tests/e2e/running_program.h"
#include "tests/e2e/suite_app_dir.h"
#include "tests/e2e/suite_backend.h"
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

class GateFolderRoadTest : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (!SuiteAppDir::HasBuiltProgram("ZQ")) {
      GTEST_SKIP() << "the gateway ZQ is not built in " << BuiltAppDir();
    }
    db_ = DemoDatabase::Make(GetParam());
    if (!db_) GTEST_SKIP() << "QV_TEST_PG is not set";
    AddSuite(app_, db_->connection_string());
    fs::create_directories(app_.path() / "txt");
    tools::WriteHandheldRegistry(app_.path(), {{1, kHandheld, "1"}});
    backend_ = StartBackend(app_, port_, kDemoCounter);
    ASSERT_TRUE(GatewayListens(*backend_, port_))
        << "the gateway never listened on " << port_;
  }

  void TearDown() override {
    if (backend_) {
      EXPECT_EQ(backend_->Stop(), 0);
    }
    ReportSuite(app_, backend_.get(), HasFailure());
    std::error_code ignored;
    fs::remove_all(outside_, ignored);
  }

  tools::RequestEnvelope Envelope() { return {kHandheld, ++seq_}; }

  tools::ReplyVerdict Send(const std::string& request) {
    const auto reply = ExchangeOnce(port_, request);
    EXPECT_TRUE(reply) << "no reply to " << tools::RequestCaption(request);
    return tools::JudgeReply(reply.value_or(""));
  }
  void Accepted(const std::string& request) {
    const tools::ReplyVerdict reply = Send(request);
    EXPECT_FALSE(reply.refused)
        << tools::RequestCaption(request) << ": " << reply.describe;
  }

  // The whole table A001 hurried: every line's count and one print row.
  std::string HurryTable() {
    return tools::HastenRequest(Envelope(), "A001", "0001", "", "整桌催菜");
  }
  std::int64_t Hurried() const {
    return db_->Open()
        .QueryFirst(
            "SELECT HurryDishTimes FROM H_C_BillDetail WHERE Table_ID = "
            "'A001'")
        ->AsInt("HurryDishTimes");
  }
  std::int64_t HurryPrintRows() const {
    return db_->Open()
        .QueryFirst(
            "SELECT COUNT(*) AS N FROM H_C_PrintDishDetail WHERE PrintType = 3")
        ->AsInt("N");
  }

  // The gateway's day-log lines that name the folder TXT.
  std::size_t FolderLogLines() const {
    std::size_t lines = 0;
    for (const auto& entry : fs::directory_iterator(app_.path() / "log")) {
      const std::string name = entry.path().filename().string();
      if (!name.starts_with("KESTRIM")) continue;
      const std::string text = platform::text::FromGbk(
          platform::text::GbkText(app_.ReadFile("log/" + name).value_or("")));
      for (std::size_t at = text.find(" TXT: "); at != std::string::npos;
           at = text.find(" TXT: ", at + 1)) {
        ++lines;
      }
    }
    return lines;
  }

  SuiteAppDir app_;
  std::unique_ptr<DemoDatabase> db_;
  tools::LoopbackPort held_port_;
  std::uint16_t port_ = held_port_.number();
  std::unique_ptr<RunningProgram> backend_;
  fs::path outside_;
  int seq_ = 0;
};

// Whatever is done to TXT while the suite runs, the next request is served
// from the folder at its path, or, where that folder leads outside the
// program folder, refused at once with one log line; no request runs twice
// (the back-end once ran the last request before the change again at every
// message: the hurry count and the print rows grew each time).
TEST_P(GateFolderRoadTest, EachRequestRunsOnceWhateverIsDoneToTheGateFolder) {
  Accepted(tools::LoginRequest(Envelope(), "0001", "1234", kHandheld));
  Accepted(tools::OpenDeskRequest(Envelope(), "A001", "2", "0001"));
  Accepted(tools::AddDishRequest(Envelope(), "A001", "0001",
                                 {Row("2", "02101", "1", "份")}));
  Accepted(HurryTable());
  ASSERT_EQ(Hurried(), 1);
  ASSERT_EQ(HurryPrintRows(), 1);

  outside_ = fs::path(app_.path().string() + "-outside");
  struct Road {
    const char* why;
    std::string command;  // run in the program folder
    bool refused;
  };
  const std::string out = outside_.string();
  const std::vector<Road> roads = {
      {"emptied", "rm -f txt/*", false},
      {"removed and made again", "rm -rf txt && mkdir txt", false},
      {"renamed and made again", "mv txt txt.old && mkdir txt", false},
      {"renamed and made again in upper case",
       "rm -rf txt.old && mv txt txt.old && mkdir TXT", false},
      {"a link to a folder of the program folder",
       "mkdir gate && mv TXT txt.older && ln -s gate txt", false},
      {"a link to a folder outside",
       "mkdir '" + out + "' && rm txt && ln -s '" + out + "' txt", true},
      {"the link replaced by a folder again", "rm txt && mkdir txt", false},
  };
  std::int64_t hurried = 1;
  for (const Road& road : roads) {
    SCOPED_TRACE(road.why);
    const std::string command =
        "cd '" + app_.path().string() + "' && " + road.command;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::size_t lines_before = FolderLogLines();
    // The next requests: the hurry runs once (or not at all when refused),
    // and a bill query after it runs nothing again.
    for (int i = 0; i < 2; ++i) {
      const tools::ReplyVerdict hurry = Send(HurryTable());
      if (road.refused) {
        EXPECT_TRUE(hurry.refused);
        EXPECT_NE(hurry.describe.find("交换文件夹 TXT 不可用"),
                  std::string::npos)
            << hurry.describe;
      } else {
        EXPECT_FALSE(hurry.refused) << hurry.describe;
        ++hurried;
      }
      EXPECT_EQ(Hurried(), hurried);
      EXPECT_EQ(HurryPrintRows(), hurried);
      const tools::ReplyVerdict query =
          Send(tools::DeskDetailRequest(Envelope(), "A001", false));
      EXPECT_EQ(query.refused, road.refused) << query.describe;
      EXPECT_EQ(Hurried(), hurried);
      EXPECT_EQ(HurryPrintRows(), hurried);
    }
    EXPECT_EQ(FolderLogLines(), lines_before + (road.refused ? 1 : 0));
    EXPECT_FALSE(fs::exists(outside_ / "T1.TXT"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Backends, GateFolderRoadTest,
    testing::Values(Backend::kSqlite, Backend::kPostgresql),
    [](const testing::TestParamInfo<Backend>& info) {
      return std::string(backoffice::common::testing::BackendName(info.param));
    });

}  // namespace
}  // namespace e2e
