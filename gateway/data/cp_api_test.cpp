/*
 * Tests CallCpApi against libraries built for the tests, one per folder: a full one, one without
 * CpInit, and a folder without any.
 */
#include "gateway/data/cp_api.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files/app_dir.h"
#include "tests/build_tree.h"

namespace gateway::data {
namespace {

namespace fs = std::filesystem;

// The fake libraries are built into folders of their own (see CMakeLists.txt).
const fs::path kFakes = fs::path(QV_BINARY_DIR) / "tests" / "cp_api_fakes";

TEST(CallCpApiTest, InitialisesThenCallsAndCopiesTheAnswer) {
  // ScopedAppDir points AppDir at the folder, so FindLibraryFile looks there.
  platform::files::ScopedAppDir app(kFakes / "full");
  EXPECT_EQ(CallCpApi("S01", "KEY", "co_check", "no=123&type=1"),
            "{\"init\":\"S01/KEY\",\"method\":\"co_check\","
            "\"params\":\"no=123&type=1\",\"extra\":\"\"}");
}

TEST(CallCpApiTest, EmptyWithoutTheLibraryOrItsEntry) {
  {
    platform::files::ScopedAppDir app(kFakes / "no_init");
    // CpInit is missing, so CpDoApi is never reached and the answer is empty.
    EXPECT_EQ(CallCpApi("S01", "KEY", "co_check", "no=1"), "");
  }
  {
    platform::files::ScopedAppDir app(kFakes / "missing");
    EXPECT_EQ(CallCpApi("S01", "KEY", "co_check", "no=1"), "");
  }
}

}  // namespace
}  // namespace gateway::data
