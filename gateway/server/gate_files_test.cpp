#include "gateway/server/gate_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "platform/core/error.h"
#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"
#include "platform/text/cp936.h"

namespace gateway::server {
namespace {

namespace fs = std::filesystem;
using platform::text::GbkText;

class GateFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("qv-gate-files-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ /
                           "txt");  // the folder as the gateway spells it
    app_dir_.emplace(dir_);
  }
  void TearDown() override {
    app_dir_.reset();
    fs::remove_all(dir_);
  }
  fs::path dir_;
  std::optional<platform::files::ScopedAppDir> app_dir_;
};

TEST_F(GateFilesTest, WritesGbkLinesEachEndedByCrLf) {
  const GateLines lines = {GbkText("DC   012"),
                           platform::text::ToGbk("0001 宫保鸡丁")};
  SaveGateLines(GateFile("T1.TXT"), lines);
  // TXT and txt are one folder.
  EXPECT_EQ(
      platform::files::ReadFile(dir_ / "txt" / "T1.TXT"),
      "DC   012\r\n0001 " + platform::text::ToGbk("宫保鸡丁").bytes() + "\r\n");
  EXPECT_EQ(LoadGateLines(GateFile("t1.txt")), lines);
}

TEST_F(GateFilesTest, SplitsAtEveryLineEnd) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},  // final line end adds no line
      {"a\nb", {"a", "b"}},        // LF alone, last line unterminated
      {"a\rb\r\n\r\nc", {"a", "b", "", "c"}},  // CR alone, an empty line kept
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    GateLines want;
    for (const std::string& line : c.lines) want.emplace_back(line);
    EXPECT_EQ(SplitGateLines(c.text), want);
  }
}

TEST_F(GateFilesTest, ReadsAnUtf16AnswerOnlyWithItsMark) {
  const std::string utf16_with_mark(
      "\xff\xfe"
      "D\0L\0\r\0\n\0"
      "1\0 \0\x7b\x76\x55\x5f",
      18);
  platform::files::WriteFileAtomically(dir_ / "txt" / "R1.TXT",
                                       utf16_with_mark);
  EXPECT_EQ(LoadGateLines(GateFile("R1.TXT")),
            (GateLines{GbkText("DL"), platform::text::ToGbk("1 登录")}));

  // Without the mark the bytes are taken as they are.
  platform::files::WriteFileAtomically(dir_ / "txt" / "R1.TXT",
                                       std::string("D\0L\0", 4));
  EXPECT_EQ(LoadGateLines(GateFile("R1.TXT")),
            (GateLines{GbkText(std::string("D\0L\0", 4))}));
}

TEST_F(GateFilesTest, MissingFileThrows) {
  EXPECT_THROW((void)LoadGateLines(GateFile("R1.TXT")),
               platform::core::IoError);
}

}  // namespace
}  // namespace gateway::server
