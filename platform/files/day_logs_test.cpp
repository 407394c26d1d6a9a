#include "platform/files/day_logs.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <ctime>
#include <filesystem>

#include "platform/files/atomic_file.h"

namespace platform::files {
namespace {

namespace fs = std::filesystem;

// A new log folder, with local time as UTC.
fs::path NewLogFolder() {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  std::string pattern = (fs::temp_directory_path() / "qv-days-XXXXXX").string();
  return ::mkdtemp(pattern.data());
}

// 2024-01-05 08:09:10 UTC.
const auto kNow = std::chrono::system_clock::from_time_t(1704442150);

TEST(RemoveOldDayLogsTest, RemovesOnlyDayLogsOlderThanTheDaysKept) {
  const fs::path folder = NewLogFolder();
  const auto now = kNow;
  const char* kept[] = {
      "QvHandSet20240105.log",    // today
      "QvHandSet20231007.log",    // 90 days before
      "QvHandSet2024010.log",     // not a date
      "QvHandSet20231399.log",    // no such day
      "KESTRIM20200101.log",      // another program's log
      "QvHandSet20200101.txt",    // not a log
      "QvHandSet20240105.log.1",  // today's, set aside by the size cap
      "QvHandSet20200101.log.2",  // no copy the cap makes
  };
  for (const char* name : kept) WriteFileAtomically(folder / name, "x");
  WriteFileAtomically(folder / "QvHandSet20231006.log", "91 days before");
  WriteFileAtomically(folder / "QvHandSet20190101.log", "years before");
  WriteFileAtomically(folder / "QvHandSet20190101.log.1", "its copy");

  EXPECT_EQ(RemoveOldDayLogs(folder, "QvHandSet", ".log", 90, now), 3);
  for (const char* name : kept) EXPECT_TRUE(fs::exists(folder / name)) << name;
  EXPECT_FALSE(fs::exists(folder / "QvHandSet20231006.log"));
  EXPECT_FALSE(fs::exists(folder / "QvHandSet20190101.log"));
  EXPECT_FALSE(fs::exists(folder / "QvHandSet20190101.log.1"));
  // A folder that is not there removes nothing.
  EXPECT_EQ(RemoveOldDayLogs(folder / "none", "QvHandSet", ".log", 0, now), 0);
  fs::remove_all(folder);
}

TEST(DayLogKeeperTest, LooksOncePerDayAtEveryPrefix) {
  const fs::path folder = NewLogFolder();
  const auto now = kNow;
  DayLogKeeper keeper(folder, {"KESTRIM", "DEBUG"}, ".log");
  WriteFileAtomically(folder / "KESTRIM20231201.log", "x");
  WriteFileAtomically(folder / "DEBUG20231201.log", "x");
  WriteFileAtomically(folder / "QvHandSet20231201.log", "another program's");
  EXPECT_EQ(keeper.Tidy(30, now), 2);
  EXPECT_TRUE(fs::exists(folder / "QvHandSet20231201.log"));
  // Later the same day nothing is looked at; the next day it is.
  WriteFileAtomically(folder / "KESTRIM20231202.log", "x");
  EXPECT_EQ(keeper.Tidy(30, now + std::chrono::hours(10)), 0);
  EXPECT_TRUE(fs::exists(folder / "KESTRIM20231202.log"));
  EXPECT_EQ(keeper.Tidy(30, now + std::chrono::hours(16)), 1);
  EXPECT_FALSE(fs::exists(folder / "KESTRIM20231202.log"));
  fs::remove_all(folder);
}

}  // namespace
}  // namespace platform::files
