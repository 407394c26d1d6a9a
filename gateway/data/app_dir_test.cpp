#include "gateway/data/app_dir.h"

#include <gtest/gtest.h>

#include <fstream>

#include "gateway/data/temp_app_dir_fake.h"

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
  SetIniFileName("zqkvr.ini");
}

}  // namespace
}  // namespace gateway::data
