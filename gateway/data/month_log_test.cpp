/*
 * Tests AppendLogFile and LogExcerpt against a temporary program folder, app_.path(), and fixed
 * clocks, so month prefixes and paths are known in advance. The cases cover the month file of a
 * bare name, the choice of an existing Log folder, names with folders that must stay inside the
 * program folder, a write that fails, and cuts on UTF-8 boundaries.
 */
#include "gateway/data/month_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "gateway/data/fixed_clock_fake.h"
#include "gateway/data/temp_app_dir_fake.h"
#include "platform/core/error.h"

namespace gateway::data {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode so the CR LF line ends and the GBK bytes are compared exactly as written.
std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class AppendLogFileTest : public testing::Test {
 protected:
  TempAppDir app_;
  // The month of this clock gives the 202612 prefix that the bare-name assertions expect.
  FixedClock december_{2026, 12, 5};
};

// In a folder nobody wrote to yet, the month file goes to log/, the day
// logs' folder, not to a new Log/ beside it.
TEST_F(AppendLogFileTest, BareNameGoesToTheMonthFileInLog) {
  EXPECT_TRUE(AppendLogFile("Trovpay.log", "支付 ok", december_));
  EXPECT_TRUE(AppendLogFile("Trovpay.log", "second", december_));
  const fs::path file = app_.path() / "log" / "202612Trovpay.log";
  EXPECT_EQ(ReadAll(file), "\xD6\xA7\xB8\xB6 ok\r\nsecond\r\n");  // GBK, CR LF
  // A clock in the next month sends the same bare name to a second file beside the first.
  FixedClock january(2027, 1, 1);
  EXPECT_TRUE(AppendLogFile("Trovpay.log", "next", january));
  EXPECT_TRUE(fs::exists(app_.path() / "log" / "202701Trovpay.log"));
  EXPECT_EQ(std::distance(fs::directory_iterator(app_.path()),
                          fs::directory_iterator()),
            1);  // log/ alone
}

TEST_F(AppendLogFileTest, EmptyLineWritesNothing) {
  // An empty line returns before any path is resolved, so not even the log folder is created.
  EXPECT_FALSE(AppendLogFile("Trovpay.log", "", december_));
  EXPECT_FALSE(fs::exists(app_.path() / "log"));
}

TEST_F(AppendLogFileTest, UsesTheLogFolderWhateverItsCase) {
  fs::create_directory(app_.path() / "Log");  // an earlier build's
  // The bare name resolves without regard to case, so the existing Log folder takes the file
  // instead of a new log.
  EXPECT_TRUE(AppendLogFile("x.log", "a", december_));
  EXPECT_EQ(ReadAll(app_.path() / "Log" / "202612x.log"), "a\r\n");
}

TEST_F(AppendLogFileTest, NameWithFolderStaysInsideTheProgramFolder) {
  const std::string app_dir = app_.path().string() + "/";
  // An absolute name under the program folder has that prefix stripped and is resolved as the
  // relative name zqdebug.log.
  EXPECT_TRUE(AppendLogFile(app_dir + "zqdebug.log", "d", december_));
  EXPECT_EQ(ReadAll(app_.path() / "zqdebug.log"), "d\r\n");
  EXPECT_TRUE(AppendLogFile("sub\\a.log", "s", december_));
  EXPECT_EQ(ReadAll(app_.path() / "sub" / "a.log"), "s\r\n");
  // A device uid is part of some log names: it must not climb out.
  EXPECT_THROW(AppendLogFile(app_dir + "..\\evil.log", "x", december_),
               platform::core::IoError);
  // A relative name holding '/' is not bare, so it is resolved inside the program folder, where
  // '..' is refused.
  EXPECT_THROW(AppendLogFile("../evil.log", "x", december_),
               platform::core::IoError);
  EXPECT_FALSE(fs::exists(app_.path().parent_path() / "evil.log"));
}

TEST_F(AppendLogFileTest, WriteFailureIsAnError) {
  // A plain file named log blocks the folder the month file needs.
  std::ofstream(app_.path() / "log") << "a file where the folder should be";
  EXPECT_THROW(AppendLogFile("Trovpay.log", "x", december_),
               platform::core::IoError);
}

TEST(LogExcerptTest, CutsLongTextsOnACharacterBoundary) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string excerpt;
  };
  const Case cases[] = {
      {"abc", 3, "abc"},               // fits
      {"abcd", 3, "abc...(4 bytes)"},  // cut
      {"ab中", 3, "ab...(5 bytes)"},   // no half character
      {"中文", 5, "中...(6 bytes)"},   // 3-byte characters
      {std::string(5000, 'x'), kMaxLogTextBytes,
       std::string(kMaxLogTextBytes, 'x') + "...(5000 bytes)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LogExcerpt(c.text, c.max), c.excerpt) << c.text.substr(0, 10);
  }
}

}  // namespace
}  // namespace gateway::data
