/*
 * Takes an exclusive flock on a lock file so that only one instance runs. Acquire checks the name,
 * creates or opens the file, locks it without blocking, and writes the holder's pid into it. The
 * returned object owns the descriptor; closing it in the destructor or in move-assignment releases
 * the lock. HolderPid reads the pid back for messages.
 */
#include "platform/proc/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "platform/core/error.h"
#include "platform/files/atomic_file.h"
#include "platform/text/trim.h"

namespace platform::proc {

std::optional<SingleInstance> SingleInstance::Acquire(
    const std::filesystem::path& folder, std::string_view name) {
  const std::string file_name(name);
  // Refusing empty names, dot names and any slash keeps the file directly inside `folder`;
  // "sub/name" and "/etc/passwd" both contain a slash.
  if (file_name.empty() || file_name == "." || file_name == ".." ||
      file_name.find('/') != std::string::npos) {
    throw platform::core::IoError("not a lock file name: " + file_name);
  }
  const std::filesystem::path path = folder / file_name;
  // O_NOFOLLOW refuses a symbolic link at the path; O_CLOEXEC keeps the descriptor, and so the
  // lock, out of programs that are exec'd later.
  constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW;
  bool writable = true;
  // O_EXCL means only the process that creates the file sets its mode.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | kFlags, 0644);
  if (fd >= 0) {
    ::fchmod(fd, 0644);  // whatever the umask took
  } else if (errno == EEXIST) {
    fd = ::open(path.c_str(), O_RDWR | kFlags);
    if (fd < 0 && errno == EACCES) {
      // Another user's file: a descriptor to read takes the lock as well.
      fd = ::open(path.c_str(), O_RDONLY | kFlags);
      writable = false;
    }
  }
  // errno still holds the error from the last failed open.
  if (fd < 0) {
    throw platform::core::IoError("cannot open the lock file " + path.string() +
                                  ": " +
                                  std::generic_category().message(errno));
  }
  int locked = 0;
  // A signal during flock retries the call; LOCK_NB makes a held lock fail at once with
  // EWOULDBLOCK instead of waiting.
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const int error = errno;
    ::close(fd);
    // A lock held by someone else is the normal refusal rather than an error.
    if (error == EWOULDBLOCK) return std::nullopt;
    throw platform::core::IoError("cannot lock " + path.string() + ": " +
                                  std::generic_category().message(error));
  }
  // The holder's pid, for a person who looks at the file.
  const std::string pid_line = std::to_string(::getpid()) + "\n";
  // Truncating first keeps digits from an earlier, longer pid from trailing the new one. The write
  // result is ignored because the lock holds without it, and a read-only opener skips the write.
  if (writable && ::ftruncate(fd, 0) == 0) {
    [[maybe_unused]] const ssize_t written =
        ::pwrite(fd, pid_line.data(), pid_line.size(), 0);
  }
  return SingleInstance(fd);
}

std::string SingleInstance::HolderPid(const std::filesystem::path& folder,
                                      std::string_view name) {
  try {
    // Reads at most 64 bytes and trims them; a missing file gives "".
    return std::string(platform::text::TrimSpaceAndControls(
        platform::files::ReadFileIfExists(folder / std::string(name), 64)
            .value_or("")));
  } catch (const std::exception&) {
    return {};  // unreadable: the line goes without the pid
  }
}

SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

SingleInstance& SingleInstance::operator=(SingleInstance&& other) noexcept {
  // Without this check, self-move would close the descriptor it keeps.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

SingleInstance::~SingleInstance() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor drops the flock
}

}  // namespace platform::proc
