/*
 * Tests the name rules and the folder lookups against files written into a temporary program
 * folder. It covers case-blind matching, the refused private files, the sort order and the "." and
 * ".." entries.
 */
#include "gateway/data/folder_files.h"

#include <gtest/gtest.h>

#include "gateway/data/table_file_fake.h"
#include "gateway/data/temp_app_dir_fake.h"

namespace gateway::data {
namespace {

TEST(IsPlainNameTest, RefusesEveryWayOutOfTheFolder) {
  for (const char* name : {"a.jpg", "菜单.txt", "x..", "a b.png"}) {
    // Of these names only "x.." is refused, because any ".." is.
    EXPECT_EQ(IsPlainName(name), std::string_view(name) != "x..") << name;
  }
  for (const char* name : {"", "..", "..\\zqkvr.ini", "../zqkvr.ini", "a/b",
                           "a\\b", "C:x", "a\nb", "a\tb"}) {
    EXPECT_FALSE(IsPlainName(name)) << name;
  }
}

TEST(FolderFilePathTest, FindsPlainNamesInsideAndNeverTheSecretFiles) {
  TempAppDir dir;
  WriteTableBytes("CaipPic\\Dish.JPG", "x");
  WriteTableBytes("CaipPic\\zqkvr.ini", "x");
  WriteTableBytes("CaipPic\\zqlist7.dat", "x");
  WriteTableBytes("CaipPic\\zqlist7.dat.journal", "x");
  // A lowercase name finds "Dish.JPG" on disk.
  const auto found = FolderFilePath("CaipPic", "dish.jpg");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->filename(), "Dish.JPG");
  EXPECT_FALSE(FolderFilePath("CaipPic", "..\\zqkvr.ini"));
  // The private-file check ignores case, so "ZQKVR.INI" is refused like "zqkvr.ini".
  EXPECT_FALSE(FolderFilePath("CaipPic", "ZQKVR.INI"));
  EXPECT_FALSE(FolderFilePath("CaipPic", "zqlist7.dat"));
  EXPECT_FALSE(FolderFilePath("CaipPic", "zqlist7.dat.journal"));
}

TEST(ListFolderTest, SortsWithoutRegardToCaseAndAddsTheDotsWhenAsked) {
  TempAppDir dir;
  WriteTableBytes("media\\c.mpg", "123");
  WriteTableBytes("media\\B.mpg", "1");
  WriteTableBytes("media\\a.mpg", "12");
  const auto names = [](const std::vector<FolderEntry>& entries) {
    std::vector<std::string> out;
    for (const FolderEntry& entry : entries) out.push_back(entry.name);
    return out;
  };
  // The folder name matches without regard to case as well.
  EXPECT_EQ(names(ListFolder("MEDIA", false)),
            (std::vector<std::string>{"a.mpg", "B.mpg", "c.mpg"}));
  const std::vector<FolderEntry> with_dots = ListFolder("media", true);
  ASSERT_EQ(names(with_dots),
            (std::vector<std::string>{".", "..", "a.mpg", "B.mpg", "c.mpg"}));
  // "c.mpg" holds "123", so its size is 3.
  EXPECT_EQ(with_dots[4].size, 3u);
  // "." is a folder, so its size stays 0.
  EXPECT_EQ(with_dots[0].size, 0u);
  EXPECT_GT(with_dots[4].time, 0);
  EXPECT_TRUE(ListFolder("nosuch", true).empty());
  // A folder name leading out of the program folder gives no entries.
  EXPECT_TRUE(ListFolder("..\\", false).empty());
}

}  // namespace
}  // namespace gateway::data
