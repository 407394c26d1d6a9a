// FileLock: an exclusive lock on a lock file that every process of the
// program folder honours (flock), for files that several programs read,
// change and write back whole. The lock goes with the object (and with a
// crashed process). Flock locks belong to an open file, so two FileLocks of
// one file in one process wait for each other as two processes do. One
// thread uses a FileLock at a time.
#pragma once

#include <filesystem>

namespace platform::files {

class FileLock {
 public:
  // Opens `file` (created empty, 0644, when missing) and waits until no other
  // holder has it. Throws core::IoError naming the file when it cannot be
  // opened or locked.
  explicit FileLock(const std::filesystem::path& file);
  ~FileLock();  // releases the lock
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace platform::files
