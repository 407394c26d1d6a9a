/*
 * Tests of LogWriter and AppendLine against real files in a temporary folder named after each
 * test, using a FixedClock whose wall time and steady time the tests set by hand. SetUp pins the
 * time zone to UTC, clears the folder and sets the wall time to Jan5(). TearDown removes the
 * folder. The cases cover day and month file names, several lines in one append, whole lines from
 * many threads, failures reported as false or as IoError, reopening a file that was removed or
 * renamed, the once-a-second name check, and the size cap rollover.
 */
#include "platform/files/log_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "platform/files/atomic_file.h"

namespace platform::files {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

// Both times are atomics, so the writer can read them while a test stores new values. Now() feeds
// the file name and the time text, and Steady() feeds the name check.
class FixedClock final : public core::Clock {
 public:
  system_clock::time_point Now() const override { return now.load(); }
  std::chrono::steady_clock::time_point Steady() const override {
    return steady.load();
  }
  std::atomic<system_clock::time_point> now;
  std::atomic<std::chrono::steady_clock::time_point> steady;
};

// 2024-01-05 08:09:10.123 UTC.
system_clock::time_point Jan5() {
  return system_clock::from_time_t(1704442150) + std::chrono::milliseconds(123);
}

class LogWriterTest : public testing::Test {
 protected:
  // With TZ set to UTC and tzset called, localtime_r in LogWriter gives UTC. Without this, the
  // expected file names and time texts would depend on the machine's zone.
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The folder is named after the test, so tests never share files. remove_all first clears
    // anything left by an earlier run.
    folder_ =
        fs::temp_directory_path() /
        ("log_" +
         std::string(
             testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder_);
    clock_.now = Jan5();
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
  FixedClock clock_;
};

// Jan5() is 08:09:10.123, so "%L" gives 123. Sixteen hours later is 00:09:10.123 on the 6th, so
// the second line goes to the next day's file. The first line is converted from UTF-8 to GBK,
// while the GbkText bytes are written unchanged.
TEST_F(LogWriterTest, WritesTimedGbkLinesIntoTheDayFile) {
  const LogWriter log(folder_ / "log", "KESTRIM", ".log",
                      LogWriter::Period::kDay, "%H:%M:%S.%L ", clock_);
  EXPECT_TRUE(log.Write("启动"));
  clock_.now = Jan5() + std::chrono::hours(16);  // past midnight
  EXPECT_TRUE(log.Write(text::GbkText("raw \xB5\xE7")));
  EXPECT_EQ(ReadFile(folder_ / "log" / "KESTRIM20240105.log"),
            "08:09:10.123 \xC6\xF4\xB6\xAF\r\n");
  EXPECT_EQ(ReadFile(folder_ / "log" / "KESTRIM20240106.log"),
            "00:09:10.123 raw \xB5\xE7\r\n");
}

// Every line gets the same time prefix, including the empty one, which becomes "08:09:10 " alone.
// Lines are joined by CR LF, and AppendBytes adds the last one. An empty vector returns true and
// writes nothing.
TEST_F(LogWriterTest, SeveralLinesOfOneTimeReadAsSeparateWrites) {
  const LogWriter log(folder_ / "log", "QvHandSet", ".log",
                      LogWriter::Period::kDay, "%H:%M:%S ", clock_);
  EXPECT_TRUE(log.WriteLines({"请求: DC   1", "", "请求: x"}));
  EXPECT_TRUE(log.WriteLines({}));
  EXPECT_EQ(ReadFile(folder_ / "log" / "QvHandSet20240105.log"),
            "08:09:10 \xC7\xEB\xC7\xF3: DC   1\r\n08:09:10 \r\n"
            "08:09:10 \xC7\xEB\xC7\xF3: x\r\n");
}

// Jan5() plus 20 days is the 25th, still month 202401, so both lines land in one file.
TEST_F(LogWriterTest, MonthFileTakesTheWholeMonth) {
  const LogWriter log(folder_, "Pay", ".txt", LogWriter::Period::kMonth,
                      "%Y-%m-%d %H:%M:%S ", clock_);
  EXPECT_TRUE(log.Write("one"));
  clock_.now = Jan5() + std::chrono::hours(24 * 20);
  EXPECT_TRUE(log.Write("two"));
  EXPECT_EQ(log.FileFor(Jan5()), folder_ / "Pay202401.txt");
  EXPECT_EQ(ReadFile(folder_ / "Pay202401.txt"),
            "2024-01-05 08:09:10 one\r\n2024-01-25 08:09:10 two\r\n");
}

// Eight threads each write 200 lines of 300 filler bytes with an empty time format, so each line
// reads "tN " plus the filler. getline splits at LF and leaves the CR. A line cut or mixed by
// another thread would fail the filler comparison or change the count of 1600.
TEST_F(LogWriterTest, LinesFromManyThreadsStayWhole) {
  const LogWriter log(folder_, "DEBUG", ".log", LogWriter::Period::kDay, "",
                      clock_);
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  const std::string filler(300, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        (void)log.Write("t" + std::to_string(t) + " " + filler);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::istringstream lines(ReadFile(folder_ / "DEBUG20240105.log"));
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    ASSERT_EQ(line.back(), '\r');
    ASSERT_EQ(line.substr(line.find(' ') + 1), filler + "\r");
  }
  EXPECT_EQ(count, kThreads * kLines);
}

// A regular file stands where the log folder should be, so opening the log fails. Write turns that
// into false, while AppendLine throws core::IoError.
TEST_F(LogWriterTest, AnUnwritableLogReportsFalse) {
  fs::create_directories(folder_);
  WriteFileAtomically(folder_ / "log", "a file where the folder should be");
  const LogWriter log(folder_ / "log", "KESTRIM", ".log",
                      LogWriter::Period::kDay, "", clock_);
  EXPECT_FALSE(log.Write("lost"));
  EXPECT_THROW(AppendLine(folder_ / "log" / "x.log", "lost"), core::IoError);
}

// The first append creates RunLog/a. The second goes to the same open file.
TEST_F(LogWriterTest, AppendLineCreatesFoldersAndAppends) {
  const fs::path file = folder_ / "RunLog" / "a" / "run.log";
  AppendLine(file, "first");
  AppendLine(file, "second");
  EXPECT_EQ(ReadFile(file), "first\r\nsecond\r\n");
}

// AppendLine without a clock passes no time, so LogFor stats the name on every line. After the
// rename, "two" starts a new run.log, which is then removed with its folder, and "three" recreates
// both.
TEST_F(LogWriterTest, AFileRemovedOrMovedAwayIsStartedAgainAtItsName) {
  const fs::path file = folder_ / "RunLog" / "run.log";
  AppendLine(file, "one");
  fs::rename(file, folder_ / "moved.log");  // e.g. rotated by another program
  AppendLine(file, "two");
  fs::remove_all(folder_ / "RunLog");
  AppendLine(file, "three");
  EXPECT_EQ(ReadFile(folder_ / "moved.log"), "one\r\n");
  EXPECT_EQ(ReadFile(file), "three\r\n");
  // Many files in turn each keep their own lines.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 12; ++i) {
      AppendLine(folder_ / ("f" + std::to_string(i) + ".log"), "x");
    }
  }
  EXPECT_EQ(ReadFile(folder_ / "f0.log"), "x\r\nx\r\nx\r\n");
  EXPECT_EQ(ReadFile(folder_ / "f11.log"), "x\r\nx\r\nx\r\n");
}

// At 999 ms after the last look, the open descriptor, which now points at rotated.log, takes
// "two". At 1000 ms the name is checked, no file is found there, and "three" starts a new file.
// That file is then removed, and the steady time set back 5 ms makes now earlier than the last
// look, which forces an immediate check, so "four" starts the file again.
TEST_F(LogWriterTest, AWritersFileMovedAwayIsStartedAgainWithinASecond) {
  const LogWriter log(folder_ / "log", "QvHandSet", ".log",
                      LogWriter::Period::kDay, "", clock_);
  const fs::path file = folder_ / "log" / "QvHandSet20240105.log";
  const fs::path moved = folder_ / "log" / "rotated.log";
  ASSERT_TRUE(log.Write("one"));
  fs::rename(file, moved);
  // Within the second the open file takes the line; the name is not asked.
  clock_.steady = clock_.steady.load() + std::chrono::milliseconds(999);
  ASSERT_TRUE(log.Write("two"));
  clock_.steady = clock_.steady.load() + std::chrono::milliseconds(1);
  ASSERT_TRUE(log.Write("three"));
  // A clock set back asks again at once.
  fs::remove(file);
  clock_.steady = clock_.steady.load() - std::chrono::milliseconds(5);
  ASSERT_TRUE(log.Write("four"));
  EXPECT_EQ(ReadFile(moved), "one\r\ntwo\r\n");
  EXPECT_EQ(ReadFile(file), "four\r\n");
}

// The cap is process-wide, so it is reset to 0 before the final checks. With a cap of 20, the
// first line takes 12 bytes, and 12 + 12 = 24 moves the file to big.log.1. Then "x" brings it to
// 15, 15 + 12 = 27 moves it aside again (replacing .1), and "y" brings it to 15. Uncapped, 40 'z'
// plus CR LF gives 15 + 42.
TEST_F(LogWriterTest, AFullLogRollsOverToOneOlderFile) {
  const fs::path file = folder_ / "big.log";
  SetLogFileSizeCap(20);
  AppendLine(file, "0123456789");  // 12 bytes with CR LF
  AppendLine(file, "abcdefghij");  // would make 24: the file goes aside
  AppendLine(file, "x");           // 15
  AppendLine(file, "0123456789");  // would make 27: aside again, replacing
  AppendLine(file, "y");           // 15
  SetLogFileSizeCap(0);
  EXPECT_EQ(ReadFile(file), "0123456789\r\ny\r\n");
  EXPECT_EQ(ReadFile(folder_ / "big.log.1"), "abcdefghij\r\nx\r\n");
  // Without a cap a file grows on.
  AppendLine(file, std::string(40, 'z'));
  EXPECT_EQ(fs::file_size(file), 15u + 42u);
}

}  // namespace
}  // namespace platform::files
