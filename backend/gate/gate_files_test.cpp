#include "backend/gate/gate_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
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
    // One answer file, not a second one beside the old spelling.
    EXPECT_EQ(std::distance(fs::directory_iterator(app() / "txt"),
                            fs::directory_iterator()),
              2);
  }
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
