/*
 * Checks that run log lines are appended in GBK with CR LF, that a wake-up file keeps only its
 * last line, and that names leaving the folder are refused. The folder of an unseeded SQLite demo
 * database serves as the program folder.
 */
#include "backoffice/common/host/run_log.h"

#include <gtest/gtest.h>

#include "backoffice/common/data/demo_database.h"
#include "platform/core/error.h"
#include "platform/files/atomic_file.h"

namespace backoffice::common {
namespace {

class RunLogTest : public ::testing::Test {
 protected:
  // seed=false: the database itself is not used, only its folder.
  RunLogTest()
      : db_(testing::DemoDatabase::Make(platform::db::Backend::kSqlite,
                                        /*seed=*/false)) {}
  const std::filesystem::path& dir() const { return db_->dir(); }
  std::unique_ptr<testing::DemoDatabase> db_;
};

TEST_F(RunLogTest, RunLogKeepsEveryLineInGbk) {
  // The folder does not exist yet.
  WriteRunLog(dir(), "2024-01-05 12:00:00:结账 A001", "Pay_20240105.TXT");
  WriteRunLog(dir(), "2024-01-05 12:00:01:second", "Pay_20240105.TXT");
  // The Chinese words must be stored as GBK bytes, and both lines must remain, in order, each
  // ending CR LF.
  EXPECT_EQ(platform::files::ReadFile(dir() / "RunLog" / "Pay_20240105.TXT"),
            "2024-01-05 12:00:00:\xbd\xe1\xd5\xcb A001\r\n"
            "2024-01-05 12:00:01:second\r\n");
}

TEST_F(RunLogTest, CallWshFileHoldsOnlyTheLastLine) {
  WriteCallWshFile(dir(), "2024-01-05 12:00:00", "1.txt");
  WriteCallWshFile(dir(), "2024-01-05 12:30:00", "1.txt");
  // The second write replaced the first, so only the later time remains.
  EXPECT_EQ(platform::files::ReadFile(dir() / "WkUp" / "CallWSH" / "1.txt"),
            "2024-01-05 12:30:00\r\n");
}

TEST_F(RunLogTest, FileNamesStayInTheirFolder) {
  // Each name must be refused by both writers: separators, an absolute path, the empty name and
  // "..".
  for (const char* name : {"..\\x.txt", "../x.txt", "", "/etc/x", ".."}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(WriteRunLog(dir(), "line", name), platform::core::IoError);
    EXPECT_THROW(WriteCallWshFile(dir(), "line", name),
                 platform::core::IoError);
  }
  // Nothing may have escaped to the folder beside RunLog.
  EXPECT_FALSE(std::filesystem::exists(dir() / "x.txt"));
}

}  // namespace
}  // namespace backoffice::common
