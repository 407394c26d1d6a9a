#include "gate/gate_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "gate/used_numbers.h"
#include "platform/core/error.h"
#include "platform/files/atomic_file.h"
#include "platform/text/cp936.h"

namespace gate {
namespace {

namespace fs = std::filesystem;
using platform::text::GbkText;

// Each test in a fresh folder of its own, removed at the end.
class GateFilesTest : public ::testing::Test {
 protected:
  GateFilesTest() {
    std::string pattern =
        (fs::temp_directory_path() / "qv-gate-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
  }
  ~GateFilesTest() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  fs::path dir_;
};

TEST_F(GateFilesTest, WritesGbkLinesEachEndedByCrLf) {
  const GateLines lines = {GbkText("DC   012"),
                           platform::text::ToGbk("0001 宫保鸡丁")};
  SaveGateLines(dir_ / "T1.TXT", lines);
  EXPECT_EQ(
      platform::files::ReadFile(dir_ / "T1.TXT"),
      "DC   012\r\n0001 " + platform::text::ToGbk("宫保鸡丁").bytes() + "\r\n");
  EXPECT_EQ(LoadGateLines(dir_ / "T1.TXT"), lines);
  // A new answer replaces the old one whole.
  SaveGateLines(dir_ / "T1.TXT", {GbkText("x")});
  EXPECT_EQ(platform::files::ReadFile(dir_ / "T1.TXT"), "x\r\n");
}

TEST_F(GateFilesTest, ReadsAnUtf16AnswerOnlyWithItsMark) {
  const std::string utf16_with_mark(
      "\xff\xfe"
      "D\0L\0\r\0\n\0"
      "1\0 \0\x7b\x76\x55\x5f",
      18);
  platform::files::WriteFileAtomically(dir_ / "R1.TXT", utf16_with_mark);
  EXPECT_EQ(LoadGateLines(dir_ / "R1.TXT"),
            (GateLines{GbkText("DL"), platform::text::ToGbk("1 登录")}));

  // Without the mark the bytes are taken as they are.
  platform::files::WriteFileAtomically(dir_ / "R1.TXT",
                                       std::string("D\0L\0", 4));
  EXPECT_EQ(LoadGateLines(dir_ / "R1.TXT"),
            (GateLines{GbkText(std::string("D\0L\0", 4))}));
}

mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// A login line sits in T1.TXT: no other local user may read it, whatever
// the process's umask.
TEST_F(GateFilesTest, OnlyTheOwnerMayReadAGateFileOrTheFolderMadeForIt) {
  const mode_t old_mask = ::umask(022);
  SaveGateLines(dir_ / "txt" / "T1.TXT",
                {GbkText("DL   0002"), GbkText("ZMTH000002 0002 5678")});
  SaveGateLines(dir_ / "txt" / "T1.TXT", {GbkText("DL   0002")});
  ::umask(old_mask);
  EXPECT_EQ(ModeOf(dir_ / "txt" / "T1.TXT"), 0600u);
  EXPECT_EQ(ModeOf(dir_ / "txt"), 0700u);
}

TEST_F(GateFilesTest, MissingFileThrows) {
  EXPECT_THROW((void)LoadGateLines(dir_ / "R1.TXT"), platform::core::IoError);
}

// The numbers each handset used go from the back-end to the gateway's start
// and back whole; a file that is not there, or a line that does not read,
// raises nothing. A login's line of an earlier back-end (the running number
// alone) reads its number.
TEST_F(GateFilesTest, TheNumbersEachHandSetUsedReadAsWritten) {
  EXPECT_TRUE(LoadUsedNumbers(dir_).empty());
  const std::map<int, UsedNumbers> used = {{1, {12345, 7}},
                                           {2, {0, 4000000000}}};
  SaveUsedNumbers(dir_, used);
  EXPECT_EQ(LoadUsedNumbers(dir_), used);
  platform::files::WriteFileAtomically(
      dir_ / "TXT" / std::string(kUsedNumbersFile),
      "1 12345 7\r\n2 x 4\r\n3 5\r\n4 -1 2\r\n");
  EXPECT_EQ(LoadUsedNumbers(dir_),
            (std::map<int, UsedNumbers>{{1, {12345, 7}}}));

  EXPECT_EQ(ReadUsedNumbersLine(UsedNumbersLine({12345, 7})),
            (UsedNumbers{12345, 7}));
  EXPECT_EQ(ReadUsedNumbersLine(GbkText("12345")), (UsedNumbers{12345, 0}));
}

}  // namespace
}  // namespace gate
