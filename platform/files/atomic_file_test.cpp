#include "platform/files/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/core/error.h"

namespace platform::files {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        fs::temp_directory_path() /
        ("atomic_" +
         std::string(
             testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  int EntriesInFolder() const {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      (void)entry;
      ++count;
    }
    return count;
  }

  fs::path folder_;
};

TEST_F(AtomicFileTest, ReplacesTheWholeFileAndLeavesNoTemporary) {
  const fs::path file = folder_ / "sub" / "R1.TXT";  // the folder is created
  WriteFileAtomically(file, "first answer, a longer one\r\n");
  WriteFileAtomically(file, std::string("se\0cond", 7));
  EXPECT_EQ(ReadFile(file), std::string("se\0cond", 7));
  int entries = 0;
  for (const auto& entry : fs::directory_iterator(folder_ / "sub")) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST_F(AtomicFileTest, GivesTheAskedPermissions) {
  const fs::path file = folder_ / "key";
  WriteFileAtomically(file, "k",
                      fs::perms::owner_read | fs::perms::owner_write);
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(AtomicFileTest, FailureKeepsTheOldFile) {
  const fs::path file = folder_ / "T1.TXT";
  WriteFileAtomically(file, "old");
  // A folder in the file's place cannot be replaced by a file.
  const fs::path blocked = folder_ / "blocked";
  fs::create_directories(blocked / "inside");
  EXPECT_THROW(WriteFileAtomically(blocked, "new"), core::IoError);
  EXPECT_EQ(ReadFile(file), "old");
  EXPECT_EQ(EntriesInFolder(), 2);  // T1.TXT and blocked, no temporary
}

TEST_F(AtomicFileTest, ReadRefusesMissingAndOversizedFiles) {
  EXPECT_THROW((void)ReadFile(folder_ / "missing"), core::IoError);
  EXPECT_FALSE(ReadFileIfExists(folder_ / "missing").has_value());
  const fs::path file = folder_ / "big";
  WriteFileAtomically(file, std::string(1001, 'x'));
  EXPECT_EQ(ReadFile(file, 1001).size(), 1001u);
  EXPECT_THROW((void)ReadFile(file, 1000), core::IoError);
  EXPECT_THROW((void)ReadFile(folder_), core::IoError);  // a folder
}

}  // namespace
}  // namespace platform::files
