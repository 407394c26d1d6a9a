#include "platform/files/file_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/core/error.h"

namespace platform::files {
namespace {

namespace fs = std::filesystem;

// Whether another holder could take the lock of `file` now.
bool Free(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return taken;
}

TEST(FileLockTest, HoldsTheLockFileForItsLifeAndNoLonger) {
  std::string pattern = (fs::temp_directory_path() / "qv-lock-XXXXXX").string();
  const fs::path folder = ::mkdtemp(pattern.data());
  const fs::path file = folder / "zqlist0.dat.lock";
  {
    std::optional<FileLock> lock(std::in_place, file);
    ASSERT_TRUE(fs::exists(file));
    EXPECT_FALSE(Free(file));
    lock.reset();
    EXPECT_TRUE(Free(file));
    // A second holder gets it once the first has gone.
    const FileLock again(file);
    EXPECT_FALSE(Free(file));
  }
  EXPECT_TRUE(Free(file));
  EXPECT_THROW(FileLock(folder / "no-folder" / "x.lock"), core::IoError);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace platform::files
