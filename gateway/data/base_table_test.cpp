/*
 * Checks the table helpers on real GBK bytes and on files in a temporary program folder. The tests
 * cover column cutting by whole characters and trimming, money text falling back to zero, line
 * splitting, lookup without regard to case, the refusal of missing, folder and escaping names, and
 * the DOS packing of the newest table time. SetLocalWriteTime sets a file's times from local
 * calendar fields so that the expected packed value can be written out by hand.
 */
#include "gateway/data/base_table.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <utime.h>

#include <filesystem>

#include "gateway/data/table_file_fake.h"
#include "gateway/data/temp_app_dir_fake.h"
#include "platform/money/money.h"

namespace gateway::data {
namespace {

using platform::money::Money;
using platform::text::GbkText;

TEST(TableFieldTest, TakesWholeCharactersOfTheColumns) {
  // GBK bytes: 雞 = EB 75 and 魚 = F4 7E have trail bytes below 0xA0, which a
  // rule of "two bytes of 0xA0 or more" would split; 中 = D6 D0.
  struct Case {
    const char* line;  // GBK bytes
    std::size_t first, last;
    const char* want;  // UTF-8
  };
  // Columns are 1-based and inclusive: first 2 and last 5 on "x" D6D0 F47E take bytes 1 to 4, both
  // pairs whole, giving "中魚".
  const Case cases[] = {
      {"  ab  ", 1, 6, "ab"},  // trimmed at both ends
      {"abc", 2, 10, "bc"},    // the line ends inside
      {"abc", 4, 9, ""},       // beyond a short line
      {"abc", 5, 5, ""},
      {"a\xEB\x75\xEB\x75", 1, 4, "a雞"},  // the second 雞 would cross 4
      {"\xEB\x75\xEB\x75", 2, 4, "雞"},    // the first begins before 2
      {"\xF4\x7E\xEB\x75", 2, 4, "雞"},    // ...its trail byte is '~'
      {"x\xD6\xD0\xF4\x7E", 2, 5, "中魚"},
      {"\xD6\xD0 \xD6\xD0", 1, 2, "中"},
      {"\t7\r", 1, 3, "7"},  // control bytes trim as blanks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(TableField(GbkText(c.line), c.first, c.last), c.want);
  }
}

TEST(TableFieldTest, UntrimmedKeepsBlanks) {
  EXPECT_EQ(TableFieldUntrimmed(GbkText("01 x"), 1, 3).bytes(), "01 ");
  EXPECT_EQ(TableFieldUntrimmed(GbkText("01"), 1, 3).bytes(), "01");
}

TEST(TableMoneyTest, CountsWhatIsNoNumberAsZero) {
  EXPECT_EQ(TableMoney("12.50"), Money::FromFen(1250));
  EXPECT_EQ(TableMoney("0.29"), Money::FromFen(29));
  // None of these parses as money (letters, a comma, a unit character, nothing), so each gives the
  // default zero.
  for (const char* bad : {"", "abc", "1,5", "12元"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(TableMoney(bad), Money());
  }
}

TEST(ReadBaseTableTest, SplitsLinesOfEitherEnding) {
  TempAppDir dir;
  // Mixed endings and a last line with none; all three are counted.
  WriteTableBytes("txt\\a.TXT", "one\r\ntwo\nthree");
  const auto lines = ReadBaseTable("txt\\a.TXT");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].bytes(), "one");
  EXPECT_EQ(lines[1].bytes(), "two");
  EXPECT_EQ(lines[2].bytes(), "three");
}

TEST(ReadBaseTableTest, FindsTheFileWithoutRegardToCase) {
  TempAppDir dir;
  std::filesystem::create_directories(dir.path() / "TXT");
  platform::files::WriteFileAtomically(dir.path() / "TXT" / "菜品表.txt",
                                       "x\r\n");
  EXPECT_EQ(ReadBaseTable("txt\\菜品表.TXT").size(), 1u);
  EXPECT_TRUE(BaseTableExists("txt\\菜品表.TXT"));
}

TEST(ReadBaseTableTest, MissingUnreadableOrRefusedGiveNoLines) {
  TempAppDir dir;
  EXPECT_TRUE(ReadBaseTable("txt\\missing.TXT").empty());
  // A folder named like a table reads as no lines and does not count as existing, since
  // BaseTableExists asks for a regular file.
  std::filesystem::create_directories(dir.path() / "txt" / "folder.TXT");
  EXPECT_TRUE(ReadBaseTable("txt\\folder.TXT").empty());
  EXPECT_FALSE(BaseTableExists("txt\\folder.TXT"));
  // BaseTablePath refuses both names, one for climbing out of the program folder and one for being
  // absolute.
  EXPECT_TRUE(ReadBaseTable("..\\outside.TXT").empty());
  EXPECT_TRUE(ReadBaseTable("/etc/passwd").empty());
}

void SetLocalWriteTime(const std::filesystem::path& file, int year, int month,
                       int day, int hour, int minute, int second) {
  tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // With -1, mktime decides daylight saving itself, so localtime_r in DosDateTime reads the same
  // local fields back.
  local.tm_isdst = -1;
  utimbuf times{};
  times.actime = times.modtime = mktime(&local);
  ASSERT_EQ(utime(file.c_str(), &times), 0);
}

TEST(TablesAgeTest, GivesTheNewestFileAsDosDateTime) {
  TempAppDir dir;
  // No table exists yet, so the result is -1.
  EXPECT_EQ(TablesAge({"txt\\a.TXT", "txt\\b.TXT"}), -1);
  WriteTable("txt\\a.TXT", {"x"});
  WriteTable("txt\\b.TXT", {"x"});
  SetLocalWriteTime(dir.path() / "txt" / "a.TXT", 2024, 3, 5, 14, 30, 21);
  // b is older, so a's time is the newest whatever the order of the names.
  SetLocalWriteTime(dir.path() / "txt" / "b.TXT", 2023, 1, 1, 8, 0, 0);
  // 2024-03-05 14:30:21: seconds are kept halved.
  const std::int32_t want = static_cast<std::int32_t>(
      (((2024 - 1980) << 9 | 3 << 5 | 5) << 16) | (14 << 11 | 30 << 5 | 10));
  EXPECT_EQ(TablesAge({"txt\\a.TXT", "txt\\b.TXT"}), want);
  // A missing table is skipped and does not make the result -1.
  EXPECT_EQ(TablesAge({"txt\\missing.TXT", "txt\\a.TXT"}), want);
}

}  // namespace
}  // namespace gateway::data
