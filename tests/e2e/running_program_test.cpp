// The harness's child programs: what they write is read as it comes, so a
// child that writes much (a back-end's line per request) never waits on the
// test, whatever the test waits for meanwhile.
#include "tests/e2e/running_program.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace e2e {
namespace {

namespace fs = std::filesystem;

TEST(RunningProgramTest, AChildThatWritesMuchNeverWaitsOnTheTest) {
  std::string pattern =
      (fs::temp_directory_path() / "qv-child-XXXXXX").string();
  const fs::path dir = ::mkdtemp(pattern.data());
  {
    // Far more than a pipe holds, then a mark the test waits for without
    // asking the child anything.
    RunningProgram child("/bin/sh",
                         {"-c", "head -c 1000000 /dev/zero; : > written"}, dir);
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(dir / "written"); }));
    EXPECT_EQ(child.WaitForExit(), 0);
    EXPECT_EQ(child.output().size(), 1000000u);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace e2e
