#include "platform/files/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/proc/proc_test_support.h"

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

TEST_F(AtomicFileTest,
       AHandOffFileHoldsEachWriteWholeAndIsAnotherFileEachTime) {
  // The spare a write goes into holds the write before the last one: a
  // shorter one must not keep that one's tail, an empty one is empty.
  const fs::path file = folder_ / "txt" / "R1.TXT";
  const std::vector<std::string> writes = {
      "a first answer, the longest of them all\r\n",
      "second, shorter\r\n",
      "3\r\n",
      "",
      std::string("a nul\0inside", 13),
      "a last answer, longer than the one two before\r\n"};
  const fs::perms owner_only = fs::perms::owner_read | fs::perms::owner_write;
  // A file an earlier version left readable to all becomes the owner's.
  WriteFileAtomically(file, "an answer of an earlier version\r\n",
                      owner_only | fs::perms::group_read |
                          fs::perms::others_read);
  std::optional<FileIdentity> before;
  for (const std::string& bytes : writes) {
    SCOPED_TRACE(bytes);
    ReplaceHandOffFile(file, bytes, owner_only);
    EXPECT_EQ(ReadFile(file), bytes);
    const std::optional<FileIdentity> identity = IdentityOf(file);
    ASSERT_TRUE(identity.has_value());
    if (before) {
      EXPECT_NE(*identity, *before);
    }
    before = identity;
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
  }
  // The file and this process's spare beside it, nothing more.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder_ / "txt")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{
                       TemporaryFileFor(file, "spare").filename().string(),
                       "R1.TXT"}));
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

// What a writer killed between its temporary file and the rename leaves is
// removed; a live writer's temporary, other dot files and folders stay.
TEST_F(AtomicFileTest, RemovesTheTemporariesOfEndedWritersOnly) {
  fs::create_directories(folder_);
  const std::string ended = std::to_string(platform::proc::testing::EndedPid());
  const std::string own = std::to_string(::getpid());
  struct Case {
    std::string name;
    bool removed_of_ended;  // StaleTemporaries::kOfEndedProcesses
    bool removed_also;      // StaleTemporaries::kAlsoUnmarked
  };
  const Case cases[] = {
      {".Collect.ini." + ended + ".aB3dE9", true, true},    // a killed writer
      {".qvsecret.key." + ended + ".new0a1b", true, true},  // its key's too
      {".T1.TXT." + own + ".aB3dE9", false, false},         // a live writer's
      {".R1.TXT.1.aB3dE9", false, false},                   // pid 1 runs
      {".PayBill.ini.aB3dE9", false, true},  // an older writer's, no pid
      {".1001.jpg.new", false, false},       // not six: another writer's
      {".profile", false, false},
      {"Collect.ini", false, false},
      {"Collect.ini." + ended + ".aB3dE9", false, false},  // no dot first
  };
  const fs::path live = TemporaryFileFor(folder_ / "T1.TXT", "XXXXXX");
  EXPECT_EQ(live.filename().string().rfind(".T1.TXT." + own + ".", 0), 0u);
  for (const auto which :
       {StaleTemporaries::kOfEndedProcesses, StaleTemporaries::kAlsoUnmarked}) {
    for (const Case& c : cases) WriteFileAtomically(folder_ / c.name, "x");
    // A folder of that form is no temporary file.
    fs::create_directories(folder_ / (".TXT." + ended + ".aB3dE9"));
    std::vector<std::string> removed = RemoveStaleTemporaries(folder_, which);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const bool want = which == StaleTemporaries::kAlsoUnmarked
                            ? c.removed_also
                            : c.removed_of_ended;
      EXPECT_EQ(fs::exists(folder_ / c.name), !want);
      EXPECT_EQ(std::count(removed.begin(), removed.end(), c.name),
                want ? 1 : 0);
    }
    EXPECT_TRUE(fs::is_directory(folder_ / (".TXT." + ended + ".aB3dE9")));
  }
  EXPECT_TRUE(RemoveStaleTemporaries(folder_ / "missing").empty());

  // By folder name, any case, "" for the folder itself.
  WriteFileAtomically(folder_ / "TXT" / (".T1.TXT." + ended + ".aB3dE9"), "x");
  WriteFileAtomically(folder_ / (".ZQ.pid." + ended + ".aB3dE9"), "x");
  EXPECT_EQ(RemoveStaleTemporariesIn(folder_, {{""}, {"txt"}, {"OptFile"}}),
            (std::vector<std::string>{".ZQ.pid." + ended + ".aB3dE9",
                                      "txt/.T1.TXT." + ended + ".aB3dE9"}));
}

}  // namespace
}  // namespace platform::files
