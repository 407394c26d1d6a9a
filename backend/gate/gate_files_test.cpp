#include "backend/gate/gate_files.h"

#include <fcntl.h>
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
    EXPECT_EQ(LoadGateRequest(app()).lines,
              (GateLines{GbkText("DL   7"), GbkText("1001")}));
    SaveGateAnswer(app(), {GbkText("DL   7"), GbkText("1")}, std::nullopt);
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
    ASSERT_EQ(LoadGateRequest(app()).lines.size(), 1u);
    const std::string text = "DL   7\r\n" + std::to_string(i) + "\r\n";
    SaveGateAnswer(app(), {GbkText("DL   7"), GbkText(std::to_string(i))},
                   std::nullopt);
    EXPECT_EQ(platform::files::ReadFile(app() / "txt" / "R1.TXT"), text);
    struct stat info {};
    ASSERT_EQ(::stat((app() / "txt" / "R1.TXT").c_str(), &info), 0);
    EXPECT_NE(info.st_ino, last);
    last = info.st_ino;
    answers.insert(info.st_ino);
  }
  EXPECT_EQ(answers.size(), 2u);
  // A service that stops leaves no spare behind: the folder holds
  // the request and the answer only.
  RemoveGateAnswerSpare(app());
  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(app() / "txt")) {
    left.insert(entry.path().filename().string());
  }
  EXPECT_EQ(left, (std::set<std::string>{"R1.TXT", "T1.TXT"}));
}

// Whatever a person does to TXT while the service runs, the next request is
// read from the folder at its path, and its answer goes there, never into a
// folder that has left the path; a folder that leads outside is refused.
TEST_F(BackendGateFilesTest, ServesTheFolderAtItsPathWhateverIsDoneToIt) {
  struct Case {
    const char* why;
    void (*change)(const fs::path& app);
    const char* at_path;  // the folder's name now, where the gateway writes
    const char* served;   // the folder the next request is in; "" refused
  };
  const Case cases[] = {
      {"emptied",
       [](const fs::path& app) {
         for (const auto& entry : fs::directory_iterator(app / "txt")) {
           fs::remove(entry.path());
         }
       },
       "txt", "txt"},
      {"removed and made again",
       [](const fs::path& app) {
         fs::remove_all(app / "txt");
         fs::create_directory(app / "txt");
       },
       "txt", "txt"},
      {"renamed and made again",
       [](const fs::path& app) {
         fs::rename(app / "txt", app / "txt.old");
         fs::create_directory(app / "txt");
       },
       "txt", "txt"},
      {"renamed and made again in upper case",
       [](const fs::path& app) {
         fs::rename(app / "txt", app / "txt.old");
         fs::create_directory(app / "TXT");
       },
       "TXT", "TXT"},
      {"a link in its place to a folder of the program folder",
       [](const fs::path& app) {
         fs::rename(app / "txt", app / "txt.old");
         fs::create_directory(app / "gate");
         fs::create_directory_symlink("gate", app / "txt");
       },
       "txt", "gate"},
      {"a link in its place to a folder outside",
       [](const fs::path& app) {
         fs::rename(app / "txt", app / "txt.old");
         fs::create_directory(app.parent_path() / "outside");
         fs::create_directory_symlink(app.parent_path() / "outside",
                                      app / "txt");
       },
       "txt", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const fs::path app = dir_ / std::to_string(++n) / "app";
    fs::create_directories(app / "txt");
    platform::files::WriteFileAtomically(app / "txt" / "T1.TXT", "ZZCC 1\r\n");
    ASSERT_EQ(LoadGateRequest(app).lines, GateLines{GbkText("ZZCC 1")});
    SaveGateAnswer(app, {GbkText("ZZCC 1"), GbkText("first")}, std::nullopt);

    c.change(app);
    // The gateway writes the next request at the path.
    platform::files::WriteFileAtomically(app / c.at_path / "T1.TXT",
                                         "ZDCX 1\r\n");
    if (*c.served == '\0') {
      EXPECT_THROW((void)LoadGateRequest(app), platform::core::IoError);
      continue;
    }
    EXPECT_EQ(LoadGateRequest(app).lines, GateLines{GbkText("ZDCX 1")});
    SaveGateAnswer(app, {GbkText("ZDCX 1"), GbkText("next")}, std::nullopt);
    EXPECT_EQ(platform::files::ReadFile(app / c.served / "R1.TXT"),
              "ZDCX 1\r\nnext\r\n");
    if (fs::exists(app / "txt.old")) {
      EXPECT_EQ(platform::files::ReadFile(app / "txt.old" / "R1.TXT"),
                "ZZCC 1\r\nfirst\r\n");
    }
  }
}

// The answer carries the time of the request it answers, which is how the
// gateway knows which request it is for.
TEST_F(BackendGateFilesTest, TheAnswerGetsItsRequestsTime) {
  const fs::path request = app() / "txt" / "T1.TXT";
  platform::files::WriteFileAtomically(request, "DL   7\r\n");
  const timespec times[2] = {{0, UTIME_OMIT}, {1'800'000'000, 123'456'789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, request.c_str(), times, 0), 0);
  const GateRequestFile read = LoadGateRequest(app());
  EXPECT_EQ(read.modified_ns, 1'800'000'000'123'456'789);
  SaveGateAnswer(app(), {GbkText("DL   7"), GbkText("1")}, read.modified_ns);
  struct stat info {};
  ASSERT_EQ(::stat((app() / "txt" / "R1.TXT").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, 1'800'000'000);
  EXPECT_EQ(info.st_mtim.tv_nsec, 123'456'789);
}

TEST_F(BackendGateFilesTest, AFolderSwappedForALinkOutsideIsRefused) {
  platform::files::WriteFileAtomically(app() / "txt" / "T1.TXT", "DL   7\r\n");
  ASSERT_EQ(LoadGateRequest(app()).lines.size(), 1u);  // the folder is known
  fs::create_directories(dir_ / "elsewhere");
  platform::files::WriteFileAtomically(dir_ / "elsewhere" / "T1.TXT",
                                       "DL   8\r\n");
  fs::remove_all(app() / "txt");
  fs::create_directory_symlink(dir_ / "elsewhere", app() / "txt");
  EXPECT_THROW((void)LoadGateRequest(app()), platform::core::IoError);
  EXPECT_THROW(SaveGateAnswer(app(), {GbkText("DL   8")}, std::nullopt),
               platform::core::IoError);
}

}  // namespace
}  // namespace backend
