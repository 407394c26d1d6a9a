#include "platform/proc/single_instance.h"

#include <gtest/gtest.h>

#include "platform/core/error.h"
#include "platform/proc/proc_test_support.h"

namespace platform::proc {
namespace {

using std::chrono::seconds;
using testing::ReadUntil;
using testing::ScratchFolder;

const std::filesystem::path kChild = QV_PROC_TEST_CHILD;
constexpr const char* kLockName = "8AF0217B-FD7F-F638-A78F-E08C91700A99.lock";

StartOptions Captured() {
  StartOptions options;
  options.capture_output = true;
  return options;
}

TEST(SingleInstanceTest, SecondInstanceFindsTheLockTaken) {
  ScratchFolder folder;
  std::optional<SingleInstance> first =
      SingleInstance::Acquire(folder.path(), kLockName);
  ASSERT_TRUE(first);
  EXPECT_FALSE(SingleInstance::Acquire(folder.path(), kLockName));
  first.reset();
  EXPECT_TRUE(SingleInstance::Acquire(folder.path(), kLockName));
}

TEST(SingleInstanceTest, LockHeldByAnotherProcess) {
  ScratchFolder folder;
  Process holder = Process::Start(
      kChild, {"lock", folder.path().string(), kLockName}, Captured());
  ASSERT_NE(ReadUntil(holder, "\n").find("locked"), std::string::npos);

  EXPECT_FALSE(SingleInstance::Acquire(folder.path(), kLockName));
  Process second = Process::Start(
      kChild, {"lock", folder.path().string(), kLockName}, Captured());
  EXPECT_NE(ReadUntil(second, "\n").find("busy"), std::string::npos);
  EXPECT_EQ(second.WaitFor(seconds(60)), 1);

  // Killed, the holder leaves no stale lock behind.
  holder.Terminate(std::chrono::milliseconds(0));
  EXPECT_TRUE(SingleInstance::Acquire(folder.path(), kLockName));
}

TEST(SingleInstanceTest, RefusesNamesOutsideTheFolder) {
  ScratchFolder folder;
  for (const char* name : {"", "..", "sub/name", "/etc/passwd"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW((void)SingleInstance::Acquire(folder.path(), name),
                 core::IoError);
  }
}

}  // namespace
}  // namespace platform::proc
