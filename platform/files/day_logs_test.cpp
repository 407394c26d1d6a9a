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

TEST(RemoveOldDayLogsTest, RemovesOnlyDayLogsOlderThanTheDaysKept) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  std::string pattern = (fs::temp_directory_path() / "qv-days-XXXXXX").string();
  const fs::path folder = ::mkdtemp(pattern.data());
  // 2024-01-05 08:09:10 UTC.
  const auto now = std::chrono::system_clock::from_time_t(1704442150);
  const char* kept[] = {
      "QvHandSet20240105.log",  // today
      "QvHandSet20231007.log",  // 90 days before
      "QvHandSet2024010.log",   // not a date
      "QvHandSet20231399.log",  // no such day
      "KESTRIM20200101.log",    // another program's log
      "QvHandSet20200101.txt",  // not a log
  };
  for (const char* name : kept) WriteFileAtomically(folder / name, "x");
  WriteFileAtomically(folder / "QvHandSet20231006.log", "91 days before");
  WriteFileAtomically(folder / "QvHandSet20190101.log", "years before");

  EXPECT_EQ(RemoveOldDayLogs(folder, "QvHandSet", ".log", 90, now), 2);
  for (const char* name : kept) EXPECT_TRUE(fs::exists(folder / name)) << name;
  EXPECT_FALSE(fs::exists(folder / "QvHandSet20231006.log"));
  EXPECT_FALSE(fs::exists(folder / "QvHandSet20190101.log"));
  // A folder that is not there removes nothing.
  EXPECT_EQ(RemoveOldDayLogs(folder / "none", "QvHandSet", ".log", 0, now), 0);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace platform::files
