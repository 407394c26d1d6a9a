/*
 * Tests SingleInstance in several settings: inside this process, against the helper child holding
 * or seeking the lock, and across two users. Each test uses a fresh scratch folder and one fixed
 * lock file name. The child prints "locked" or "busy" first, so ReadUntil of one line shows the
 * outcome.
 */
#include "platform/proc/single_instance.h"

#include <gtest/gtest.h>

#include "platform/core/error.h"
#include "platform/proc/proc_test_support.h"
#include "tests/build_tree.h"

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
  // Each Acquire opens its own file description, so the second flock conflicts even inside the
  // same process.
  EXPECT_FALSE(SingleInstance::Acquire(folder.path(), kLockName));
  // Destroying the holder closes its descriptor, which frees the lock.
  first.reset();
  EXPECT_TRUE(SingleInstance::Acquire(folder.path(), kLockName));
}

TEST(SingleInstanceTest, HolderPidNamesTheHolder) {
  ScratchFolder folder;
  // Before any Acquire the file does not exist, so the result is empty.
  EXPECT_EQ(SingleInstance::HolderPid(folder.path(), kLockName), "");
  std::optional<SingleInstance> first =
      SingleInstance::Acquire(folder.path(), kLockName);
  ASSERT_TRUE(first);
  EXPECT_EQ(SingleInstance::HolderPid(folder.path(), kLockName),
            std::to_string(::getpid()));
}

TEST(SingleInstanceTest, LockHeldByAnotherProcess) {
  ScratchFolder folder;
  Process holder = Process::Start(
      kChild, {"lock", folder.path().string(), kLockName}, Captured());
  // The lock is tested only after the child reports that it holds it.
  ASSERT_NE(ReadUntil(holder, "\n").find("locked"), std::string::npos);

  EXPECT_FALSE(SingleInstance::Acquire(folder.path(), kLockName));
  Process second = Process::Start(
      kChild, {"lock", folder.path().string(), kLockName}, Captured());
  // The refused child prints "busy" and exits with 1.
  EXPECT_NE(ReadUntil(second, "\n").find("busy"), std::string::npos);
  EXPECT_EQ(second.WaitFor(seconds(60)), 1);

  // Killed, the holder leaves no stale lock behind.
  holder.Terminate(std::chrono::milliseconds(0));
  EXPECT_TRUE(SingleInstance::Acquire(folder.path(), kLockName));
}

// A copy started by another user (the service's user beside root, by hand)
// cannot write the holder's lock file, but is refused all the same.
TEST(SingleInstanceTest, AnotherUsersCopyIsRefusedToo) {
  // Switching to another user needs root.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  if (!std::filesystem::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv";
  ScratchFolder folder;
  // With mode 0711, other users can open a file in the folder by name but cannot list or create
  // files there.
  std::filesystem::permissions(folder.path(),
                               std::filesystem::perms::owner_all |
                                   std::filesystem::perms::group_exec |
                                   std::filesystem::perms::others_exec);
  std::optional<SingleInstance> first =
      SingleInstance::Acquire(folder.path(), kLockName);
  ASSERT_TRUE(first);
  // The mode is 0644 whatever the umask is, because Acquire calls fchmod after creating the file.
  EXPECT_EQ(std::filesystem::status(folder.path() / kLockName).permissions(),
            std::filesystem::perms::owner_read |
                std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read |
                std::filesystem::perms::others_read);
  // setpriv runs the child with another uid and gid and no supplementary groups, so it can open
  // the root-owned file only for reading.
  const std::vector<std::string> as_nobody = {
      "--reuid=65534", "--regid=65534", "--clear-groups",
      kChild.string(), "lock",          folder.path().string(),
      kLockName};
  Process second = Process::Start("/usr/bin/setpriv", as_nobody, Captured());
  EXPECT_NE(ReadUntil(second, "\n").find("busy"), std::string::npos);
  EXPECT_EQ(second.WaitFor(seconds(60)), 1);

  // The other user takes the lock through the same read-only file that root created.
  first.reset();  // free now: the other user takes the same file
  Process third = Process::Start("/usr/bin/setpriv", as_nobody, Captured());
  EXPECT_NE(ReadUntil(third, "\n").find("locked"), std::string::npos);
  third.Terminate(std::chrono::milliseconds(0));
}

TEST(SingleInstanceTest, RefusesNamesOutsideTheFolder) {
  ScratchFolder folder;
  // Each of these names is empty, a dot name, or contains a slash, so Acquire throws.
  for (const char* name : {"", "..", "sub/name", "/etc/passwd"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW((void)SingleInstance::Acquire(folder.path(), name),
                 core::IoError);
  }
}

}  // namespace
}  // namespace platform::proc
