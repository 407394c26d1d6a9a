#include "backend/gate/gate_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "platform/core/error.h"
#include "platform/files/atomic_file.h"

namespace backend {
namespace {

namespace fs = std::filesystem;
using platform::text::GbkText;

class BackendGateFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("qv-backend-gate-files-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "app" / "txt");  // as the gateway spells it
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path app() const { return dir_ / "app"; }
  fs::path dir_;
};

// Exchange after exchange, the files are found in whatever case they are
// spelt.
TEST_F(BackendGateFilesTest, FindsTheFilesInAnySpellingExchangeAfterExchange) {
  struct Case {
    const char* request_name;
    const char* answer_left;  // an answer file already there, or ""
  };
  for (const Case& c : {Case{"T1.TXT", ""}, Case{"t1.txt", "r1.txt"},
                        Case{"T1.TXT", "R1.TXT"}, Case{"t1.TXT", ""}}) {
    SCOPED_TRACE(std::string(c.request_name) + " " + c.answer_left);
    for (const fs::directory_entry& entry :
         fs::directory_iterator(app() / "txt")) {
      fs::remove(entry.path());
    }
    platform::files::WriteFileAtomically(app() / "txt" / c.request_name,
                                         "DL   7\r\n1001\r\n");
    if (*c.answer_left != '\0') {
      platform::files::WriteFileAtomically(app() / "txt" / c.answer_left,
                                           "old\r\n");
    }
    EXPECT_EQ(LoadGateRequest(app()),
              (GateLines{GbkText("DL   7"), GbkText("1001")}));
    SaveGateAnswer(app(), {GbkText("DL   7"), GbkText("1")});
    const std::string answer =
        *c.answer_left != '\0' ? c.answer_left : "R1.TXT";
    EXPECT_EQ(platform::files::ReadFile(app() / "txt" / answer),
              "DL   7\r\n1\r\n");
    // One answer file, not a second one beside the old spelling (and the
    // back-end's spare copy of it, a hidden file).
    int files = 0;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(app() / "txt")) {
      if (!entry.path().filename().string().starts_with(".")) ++files;
    }
    EXPECT_EQ(files, 2);
  }
}

TEST_F(BackendGateFilesTest, AnswersAreWrittenOverWithoutMakingFiles) {
  // The answer trades places with the back-end's spare copy: after the
  // first two, no file is made or removed, and each answer is another file
  // than the one before it (which is how the gateway tells them apart).
  platform::files::WriteFileAtomically(app() / "txt" / "T1.TXT", "DL   7\r\n");
  std::set<ino_t> answers;
  ino_t last = 0;
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(LoadGateRequest(app()).size(), 1u);
    const std::string text = "DL   7\r\n" + std::to_string(i) + "\r\n";
    SaveGateAnswer(app(), {GbkText("DL   7"), GbkText(std::to_string(i))});
    EXPECT_EQ(platform::files::ReadFile(app() / "txt" / "R1.TXT"), text);
    struct stat info {};
    ASSERT_EQ(::stat((app() / "txt" / "R1.TXT").c_str(), &info), 0);
    EXPECT_NE(info.st_ino, last);
    last = info.st_ino;
    answers.insert(info.st_ino);
  }
  EXPECT_EQ(answers.size(), 2u);
}

TEST_F(BackendGateFilesTest, AFolderSwappedForALinkOutsideIsRefused) {
  platform::files::WriteFileAtomically(app() / "txt" / "T1.TXT", "DL   7\r\n");
  ASSERT_EQ(LoadGateRequest(app()).size(), 1u);  // the folder is known now
  fs::create_directories(dir_ / "elsewhere");
  platform::files::WriteFileAtomically(dir_ / "elsewhere" / "T1.TXT",
                                       "DL   8\r\n");
  fs::remove_all(app() / "txt");
  fs::create_directory_symlink(dir_ / "elsewhere", app() / "txt");
  EXPECT_THROW((void)LoadGateRequest(app()), platform::core::IoError);
  EXPECT_THROW(SaveGateAnswer(app(), {GbkText("DL   8")}),
               platform::core::IoError);
}

}  // namespace
}  // namespace backend
