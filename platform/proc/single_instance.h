// Single instance of a program: an exclusive flock on a lock file. The lock
// goes with the process (also when it crashes), so no stale lock remains.
// Any thread; the object holds the lock until it is destroyed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::proc {

class SingleInstance {
 public:
  // Takes the lock file `folder`/`name` (`name` is a plain file name). The
  // file is created 0644: a copy started by another user (root by hand
  // beside the service's user) opens it to read, which is enough for the
  // lock, and so is refused too; the holder's pid is written into it when it
  // may. Returns nullopt when another instance holds it. Throws
  // platform::core::IoError when the file cannot be opened.
  [[nodiscard]] static std::optional<SingleInstance> Acquire(
      const std::filesystem::path& folder, std::string_view name);

  // The pid the holder of the lock file `folder`/`name` wrote into it, for
  // the line that says another instance runs; empty when none can be read.
  // Never throws.
  static std::string HolderPid(const std::filesystem::path& folder,
                               std::string_view name);

  SingleInstance(SingleInstance&& other) noexcept;
  SingleInstance& operator=(SingleInstance&& other) noexcept;
  ~SingleInstance();  // releases the lock

 private:
  explicit SingleInstance(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace platform::proc
