/*
 * Tests the process-wide names and the settings lookup against a temporary program folder
 * (TempAppDir). They check the trailing slash, the case-blind match of the settings file name, and
 * that SettingsSnapshot sees a settings file made, rewritten or removed at once.
 */
#include "gateway/data/app_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "gateway/data/temp_app_dir_fake.h"
#include "platform/files/ini_file.h"

namespace gateway::data {
namespace {

TEST(AppDirTest, ProgramFolderWithTrailingSlash) {
  TempAppDir app;
  EXPECT_EQ(AppDir(), app.path().string() + "/");
}

TEST(IniFileNameTest, SettingsFileFoundWithoutRegardToCase) {
  TempAppDir app;
  EXPECT_EQ(IniFileName(), "zqkvr.ini");
  EXPECT_EQ(IniFilePath(), app.path() / "zqkvr.ini");
  std::ofstream(app.path() / "ZQKVR.INI") << "[KESTRIM]\r\n";
  EXPECT_EQ(IniFilePath(), app.path() / "ZQKVR.INI");
  SetIniFileName("other.ini");
  EXPECT_EQ(IniFilePath(), app.path() / "other.ini");
  // Puts the default name back, since it is process-wide and would otherwise carry into later
  // tests.
  SetIniFileName("zqkvr.ini");
}

// The settings a request reads: a file made, changed or removed while the
// gateway runs counts at once, also after the folder had long been still.
TEST(SettingsSnapshotTest, TakesTheFileAsItIsNow) {
  TempAppDir app;
  // Backdates the folder by an hour so that Racy finds its stamp settled; a later change is then
  // noticed only through the folder's stamp changing.
  const auto long_still = [&app] {
    std::filesystem::last_write_time(
        app.path(),
        std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  };
  const auto value = [] {
    return SettingsSnapshot()->ReadString("KESTRIM", "TITLE", "none");
  };
  long_still();
  EXPECT_EQ(value(), "none");
  EXPECT_EQ(value(), "none");
  std::ofstream(app.path() / "zqkvr.ini") << "[KESTRIM]\r\nTITLE=a\r\n";
  EXPECT_EQ(value(), "a");
  std::ofstream(app.path() / "zqkvr.ini") << "[KESTRIM]\r\nTITLE=bb\r\n";
  EXPECT_EQ(value(), "bb");
  std::filesystem::remove(app.path() / "zqkvr.ini");
  long_still();
  EXPECT_EQ(value(), "none");
  // After the exact name was removed, the folder's change makes the name be looked up again, and
  // this spelling of other case is found.
  std::ofstream(app.path() / "ZQKVR.INI") << "[KESTRIM]\r\nTITLE=c\r\n";
  EXPECT_EQ(value(), "c");
}

}  // namespace
}  // namespace gateway::data
