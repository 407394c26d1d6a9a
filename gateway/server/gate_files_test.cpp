/*
 * Checks saving and loading gate lines through a temporary AppDir whose folder is spelt in lower
 * case, so GateFile has to find it without regard to case.
 */
#include "gateway/server/gate_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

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
    // The process id and test name keep each test's folder apart.
    dir_ = fs::temp_directory_path() /
           ("qv-gate-files-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears whatever an earlier run of the same test left behind.
    fs::remove_all(dir_);
    fs::create_directories(dir_ /
                           "txt");  // the folder as the gateway spells it
    app_dir_.emplace(dir_);
  }
  void TearDown() override {
    // The AppDir setting is dropped before its folder is removed.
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
  // A different spelling of the name still reads back the same lines.
  EXPECT_EQ(LoadGateLines(GateFile("t1.txt")), lines);
}

}  // namespace
}  // namespace gateway::server
