// What tells one state of a file or folder from another without reading it:
// its identity, size and times. A folder's modification time changes when
// an entry is added, removed or renamed in it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>

namespace platform::files {

struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;

  bool operator==(const FileStamp&) const = default;
};

// The stamp of `file` (following links); `exists` is false when it cannot be
// looked at.
inline FileStamp StampOf(const std::filesystem::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return {};
  const auto ns = [](const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 +
           time.tv_nsec;
  };
  return FileStamp{true,           status.st_dev,      status.st_ino,
                   status.st_size, ns(status.st_mtim), ns(status.st_ctim)};
}

}  // namespace platform::files
