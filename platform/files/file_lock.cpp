#include "platform/files/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/core/error.h"

namespace platform::files {

FileLock::FileLock(const std::filesystem::path& file) {
  // Read-only and readable by all: the lock holds nothing, and a command run
  // by another user of the folder (root beside the service) shares it.
  fd_ = ::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd_ < 0) {
    throw core::IoError("cannot open the lock file " + file.string() + ": " +
                        std::generic_category().message(errno));
  }
  int locked = 0;
  do {
    locked = ::flock(fd_, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const int error = errno;
    ::close(fd_);
    throw core::IoError("cannot lock " + file.string() + ": " +
                        std::generic_category().message(error));
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor drops the flock
}

}  // namespace platform::files
