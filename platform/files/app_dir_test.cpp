#include "platform/files/app_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/error.h"

namespace platform::files {
namespace {

namespace fs = std::filesystem;

class ResolvePathTest : public testing::Test {
 protected:
  void SetUp() override {
    base_ =
        fs::temp_directory_path() /
        ("resolve_" +
         std::string(
             testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(base_);
    fs::create_directories(base_ / "txt" / "Sub");
    std::ofstream(base_ / "txt" / "x.txt") << "x";
    std::ofstream(base_ / "txt" / "Sub" / "menu.TXT") << "m";
  }
  void TearDown() override { fs::remove_all(base_); }

  fs::path base_;
};

TEST_F(ResolvePathTest, FindsExistingPartsWithoutRegardToCase) {
  struct Case {
    const char* name;
    const char* want;  // relative to the base
  };
  const Case cases[] = {
      {"TXT\\X.TXT", "txt/x.txt"},  // Windows separator, other case
      {"txt/x.txt", "txt/x.txt"},   // already right
      {"Txt\\sub\\MENU.txt", "txt/Sub/menu.TXT"},
      {"TXT\\new.TXT", "txt/new.TXT"},   // a new file keeps its spelling
      {"NEW\\a.txt", "NEW/a.txt"},       // so does a new folder
      {".\\TXT\\\\x.txt", "txt/x.txt"},  // "." and doubled separators
      {"TXT\\", "txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const core::Result<fs::path> path = ResolvePath(base_, c.name);
    ASSERT_TRUE(path.ok()) << path.reason();
    EXPECT_EQ(*path, base_ / c.want);
  }
}

TEST_F(ResolvePathTest, PrefersTheExactSpellingOverOtherCases) {
  std::ofstream(base_ / "txt" / "X.txt") << "X";
  EXPECT_EQ(*ResolvePath(base_, "TXT\\X.txt"), base_ / "txt" / "X.txt");
  EXPECT_EQ(*ResolvePath(base_, "TXT\\x.txt"), base_ / "txt" / "x.txt");
  // Neither spelled exactly: the first in name order.
  EXPECT_EQ(*ResolvePath(base_, "TXT\\x.TXT"), base_ / "txt" / "X.txt");
}

// A settled folder's case-blind lookups are remembered; any entry added,
// renamed or removed there is seen by the next lookup.
TEST_F(ResolvePathTest, SeesEntriesAddedToAFolderItLookedInBefore) {
  const fs::path txt = base_ / "txt";
  const auto settle = [&] {
    fs::last_write_time(
        txt, fs::file_time_type::clock::now() - std::chrono::hours(1));
  };
  settle();
  EXPECT_EQ(*ResolvePath(base_, "TXT\\Zq.ini"), txt / "Zq.ini");  // missing
  std::ofstream(txt / "ZQ.INI") << "a";
  EXPECT_EQ(*ResolvePath(base_, "TXT\\Zq.ini"), txt / "ZQ.INI");
  settle();
  EXPECT_EQ(*ResolvePath(base_, "TXT\\Zq.ini"), txt / "ZQ.INI");
  fs::rename(txt / "ZQ.INI", txt / "zq.Ini");
  EXPECT_EQ(*ResolvePath(base_, "TXT\\Zq.ini"), txt / "zq.Ini");
  settle();
  fs::remove(txt / "zq.Ini");
  fs::create_symlink("/etc", txt / "ZQ.ini");
  EXPECT_FALSE(ResolvePath(base_, "TXT\\Zq.ini\\passwd").ok());
}

// A remembered case-blind match is answered without a look at the exact
// name, until the folder changes: the exact spelling made later wins.
TEST_F(ResolvePathTest, TheExactSpellingMadeAfterARememberedMatchWins) {
  const fs::path txt = base_ / "txt";
  std::ofstream(txt / "ZQ.INI") << "a";
  fs::last_write_time(txt,
                      fs::file_time_type::clock::now() - std::chrono::hours(1));
  EXPECT_EQ(*ResolvePath(base_, "TXT\\Zq.ini"), txt / "ZQ.INI");
  EXPECT_EQ(*ResolvePath(base_, "TXT\\Zq.ini"), txt / "ZQ.INI");
  std::ofstream(txt / "Zq.ini") << "b";
  EXPECT_EQ(*ResolvePath(base_, "TXT\\Zq.ini"), txt / "Zq.ini");
}

// A folder read before and then replaced under its name is read anew.
TEST_F(ResolvePathTest, SeesTheEntriesOfAFolderReplacedUnderItsName) {
  const fs::path txt = base_ / "txt";
  std::ofstream(txt / "R1.txt") << "a";
  EXPECT_EQ(*ResolvePath(base_, "TXT\\R1.TXT"), txt / "R1.txt");
  fs::rename(txt, base_ / "old");
  fs::create_directories(txt);
  std::ofstream(txt / "r1.TXT") << "b";
  EXPECT_EQ(*ResolvePath(base_, "TXT\\R1.TXT"), txt / "r1.TXT");
  fs::remove(txt / "r1.TXT");
  std::ofstream(txt / "R1.tXt") << "c";
  EXPECT_EQ(*ResolvePath(base_, "TXT\\R1.TXT"), txt / "R1.tXt");
}

TEST_F(ResolvePathTest, RefusesNamesThatLeaveTheFolder) {
  fs::create_symlink("/etc", base_ / "txt" / "out");
  const std::string with_nul("a\0b", 3);
  const std::string refused[] = {
      "",
      "..\\x.txt",
      "TXT\\..\\..\\x",
      "TXT/../x.txt",
      "\\etc\\passwd",
      "/etc/passwd",
      "C:\\x.txt",
      "c:x.txt",
      with_nul,
      "TXT\\out\\passwd",  // through a symbolic link
      ".",
      "\\",
  };
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(ResolvePath(base_, name).ok());
  }
}

TEST(AppDirTest, IsTheProgramFolderUnlessSet) {
  const fs::path program = AppDir();
  EXPECT_TRUE(fs::exists(program / "platform_files_test"));
  {
    const ScopedAppDir scoped("/tmp/some-app");
    EXPECT_EQ(AppDir(), fs::path("/tmp/some-app"));
    EXPECT_EQ(AppPath("SystemSet\\handSet.ini"),
              fs::path("/tmp/some-app/SystemSet/handSet.ini"));
    EXPECT_THROW((void)AppPath("..\\x"), core::IoError);
  }
  EXPECT_EQ(AppDir(), program);
}

}  // namespace
}  // namespace platform::files
