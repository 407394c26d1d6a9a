/*
 * Checks the text the cashier and the headless exports get for a failure, and what reaches the run
 * log. ErrorTextForCashier turns a database failure into a fixed Chinese sentence that points to a
 * DbError_ log file, and keeps the database's detail out of the text. When no log can be written,
 * the detail is appended to the text instead. Other failures keep their own text. A platform
 * network failure is told in Chinese while its English detail is logged. ExportFailureReason logs
 * under the export's name and bill, and falls back to standard error when the log is unwritable.
 */
#include "backoffice/common/host/error_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "platform/core/error.h"
#include "platform/db/db_error.h"
#include "platform/net/net_error.h"
#include "platform/text/cp936.h"

namespace backoffice::common {
namespace {

namespace fs = std::filesystem;

class ErrorTextForCashierTest : public ::testing::Test {
 protected:
  // Each test gets its own folder named after the test. It is emptied first so that logs left by
  // an earlier run cannot satisfy a find().
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Every run log of the folder, read as one text.
  std::string RunLogs() const {
    std::string all;
    // No RunLog folder means nothing was logged, so an empty text lets the tests' find() calls
    // fail cleanly.
    if (!fs::exists(dir_ / "RunLog")) return all;
    for (const auto& entry : fs::directory_iterator(dir_ / "RunLog")) {
      std::ifstream file(entry.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << file.rdbuf();
      // The logs are GBK on disk, so each file is converted to UTF-8 before the tests search it
      // for their detail.
      all += platform::text::FromGbk(platform::text::GbkText(bytes.str()));
    }
    return all;
  }

  fs::path dir_;
};

TEST_F(ErrorTextForCashierTest, ADatabaseFailureIsToldPlainlyAndLogged) {
  const platform::db::DbError error(
      "no such table: H_B_LowDstRate in SELECT * FROM H_B_LowDstRate");
  const std::string text = ErrorTextForCashier(error, dir_);
  EXPECT_EQ(text.rfind("数据库操作失败,请联系管理员检查数据库. "
                       "详细信息见运行日志 RunLog/DbError_",
                       0),
            0u)
      << text;
  // The table name belongs to the database's detail; the cashier's text must not contain it.
  EXPECT_EQ(text.find("H_B_LowDstRate"), std::string::npos);
  EXPECT_NE(RunLogs().find("no such table: H_B_LowDstRate in SELECT"),
            std::string::npos);
}

TEST_F(ErrorTextForCashierTest, WithoutALogTheDetailStaysInTheText) {
  const platform::db::DbError error("connection lost");
  // An empty folder means there is no log to point to, so the detail follows the fixed sentence.
  EXPECT_EQ(ErrorTextForCashier(error, ""),
            "数据库操作失败,请联系管理员检查数据库. connection lost");
  // A plain file named RunLog stops the folder from being created, so the log write fails and the
  // detail must come back in the text.
  std::ofstream(dir_ / "RunLog") << "a file where the folder would be";
  EXPECT_EQ(ErrorTextForCashier(error, dir_),
            "数据库操作失败,请联系管理员检查数据库. connection lost");
}

TEST_F(ErrorTextForCashierTest, OtherFailuresKeepTheirOwnText) {
  EXPECT_EQ(ErrorTextForCashier(std::runtime_error("卡号不存在."), dir_),
            "卡号不存在.");
  EXPECT_EQ(ErrorTextForCashier(platform::core::IoError("disk full"), dir_),
            "disk full");
  // Neither failure is a database failure, so no run log folder may appear.
  EXPECT_FALSE(fs::exists(dir_ / "RunLog"));
}

// A platform that does not answer: the cashier reads it in Chinese; the
// network's English text, which names the host, stays in the run log.
TEST_F(ErrorTextForCashierTest, APlatformFailureIsToldInChineseAndLogged) {
  struct Case {
    std::function<void()> fail;
    const char* want;
    // The third case expects no log at all, which is checked as the absence of the RunLog folder.
    const char* logged;  // nullptr: nothing is logged
  };
  const Case cases[] = {
      {[] {
         throw platform::net::NetNotReached(
             "HTTP request to 127.0.0.1 failed: Connection refused");
       },
       "无法连接平台", "Connection refused"},
      {[] {
         throw platform::net::NetError(
             "HTTP request to 127.0.0.1 failed: Empty reply from server");
       },
       "平台没有应答", "Empty reply from server"},
      // The platform's own word keeps its text.
      {[] {
         throw platform::core::FormatError("dc78 cash_code_pay 应答 HTTP 502");
       },
       "dc78 cash_code_pay 应答 HTTP 502", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    // The earlier case's log is removed so that the nullptr case's check of an absent folder holds
    // for each case in turn.
    fs::remove_all(dir_ / "RunLog");
    try {
      c.fail();
    } catch (const std::exception& error) {
      // PlatformFailureText and ErrorTextForCashier must agree on every case.
      EXPECT_EQ(PlatformFailureText(error), c.want);
      EXPECT_EQ(ErrorTextForCashier(error, dir_), c.want);
      if (c.logged != nullptr) {
        EXPECT_NE(RunLogs().find(c.logged), std::string::npos) << RunLogs();
      } else {
        EXPECT_FALSE(fs::exists(dir_ / "RunLog"));
      }
    }
  }
}

// The same folder for the headless exports' answers.
class ExportFailureReasonTest : public ErrorTextForCashierTest {};

TEST_F(ExportFailureReasonTest, AnswersTheReasonAndLogsTheDetail) {
  const platform::db::DbError error(
      "relation \"h_c_billpayment\" does not exist in: INSERT INTO "
      "H_C_BillPayment");
  EXPECT_EQ(ExportFailureReason(error, dir_, "PayedBills", "24060100001"),
            "数据库出错.");
  const std::string logs = RunLogs();
  EXPECT_NE(logs.find(" PayedBills 24060100001: relation \"h_c_billpayment\" "
                      "does not exist in: INSERT INTO H_C_BillPayment"),
            std::string::npos)
      << logs;
  EXPECT_EQ(ExportFailureReason(platform::core::IoError("disk full"), dir_,
                                "PrintPayBills", "24060100001"),
            "disk full");

  // A log that cannot be written: the detail goes to standard error, still
  // not into the answer.
  fs::remove_all(dir_ / "RunLog");
  // The same blocking file as above; the export's answer must not change, and only the place of
  // the detail moves.
  std::ofstream(dir_ / "RunLog") << "a file where the folder would be";
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ExportFailureReason(error, dir_, "PayedBills", "24060100001"),
            "数据库出错.");
  // The captured line is expected to carry the export name and the bill before the detail, as in
  // the run log.
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                "PayedBills 24060100001: relation"),
            std::string::npos);
}

}  // namespace
}  // namespace backoffice::common
