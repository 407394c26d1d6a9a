/*
 * Checks that ReadIniSnapshot returns the stored object while the file is unchanged, and a fresh
 * parse after a first write, an atomic save, an in-place edit that keeps size and times, and a
 * removal. Each test gets its own folder from mkdtemp, removed afterwards.
 */
#include "platform/files/ini_snapshot.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/files/atomic_file.h"

namespace platform::files {
namespace {

class IniSnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in place, so `pattern` then names the folder it created.
    char pattern[] = "/tmp/qv-ini-snapshot.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(IniSnapshotTest, AnUnchangedFileIsReadOnce) {
  const std::filesystem::path file = dir_ / "zqkvr.ini";
  IniFile(file).WriteString("KESTRIM", "CardNeedPwd", "1");
  const auto first = ReadIniSnapshot(file);
  const auto second = ReadIniSnapshot(file);
  // The same pointer shows the second call returned the stored parse instead of reading again.
  EXPECT_EQ(first.get(), second.get());
  EXPECT_TRUE(second->ReadBool("KESTRIM", "CardNeedPwd", false));
}

TEST_F(IniSnapshotTest, ChangesWhileRunningAreSeenAtTheNextRead) {
  const std::filesystem::path file = dir_ / "zqkvr.ini";
  // Missing, then written: the new file is read.
  EXPECT_FALSE(
      ReadIniSnapshot(file)->ReadBool("KESTRIM", "NOZuofPrice", false));
  IniFile(file).WriteString("KESTRIM", "NOZuofPrice", "1");
  EXPECT_TRUE(ReadIniSnapshot(file)->ReadBool("KESTRIM", "NOZuofPrice", false));

  // Saved atomically by another writer.
  IniFile(file).WriteString("KESTRIM", "NOZuofPrice", "0");
  EXPECT_FALSE(ReadIniSnapshot(file)->ReadBool("KESTRIM", "NOZuofPrice", true));

  // Edited in place to the same size, its time set back to the old one: the
  // change time still tells.
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  {
    // Opened for reading and writing, so the file is not truncated and the single put keeps its
    // size.
    std::fstream edit(file, std::ios::in | std::ios::out | std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(edit)), {});
    const std::size_t at = text.find("NOZuofPrice=0");
    ASSERT_NE(at, std::string::npos);
    // "NOZuofPrice" is 11 bytes and '=' the 12th, so at + 12 is the '0' that becomes '1'.
    edit.seekp(static_cast<std::streamoff>(at + 12));
    edit.put('1');
  }
  // Access and modification times go back to the first stat's; setting them makes the system
  // update the inode change time, the one value left different.
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  EXPECT_TRUE(ReadIniSnapshot(file)->ReadBool("KESTRIM", "NOZuofPrice", false));

  // Removed: empty again.
  std::filesystem::remove(file);
  // The last snapshot still held the key, so false here shows the removal was read.
  EXPECT_FALSE(ReadIniSnapshot(file)->ValueExists("KESTRIM", "NOZuofPrice"));
}

}  // namespace
}  // namespace platform::files
