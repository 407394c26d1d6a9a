#include "platform/files/ini_snapshot.h"

#include <sys/stat.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace platform::files {
namespace {

// What tells one state of a file from another without reading it.
struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;

  bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const std::filesystem::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return {};
  const auto ns = [](const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 +
           time.tv_nsec;
  };
  return FileStamp{true,           status.st_dev,      status.st_ino,
                   status.st_size, ns(status.st_mtim), ns(status.st_ctim)};
}

struct Snapshot {
  FileStamp stamp;
  std::shared_ptr<const IniFile> settings;
};

std::mutex snapshots_mutex;
std::unordered_map<std::string, Snapshot>& Snapshots() {
  static auto* snapshots = new std::unordered_map<std::string, Snapshot>();
  return *snapshots;
}

}  // namespace

std::shared_ptr<const IniFile> ReadIniSnapshot(
    const std::filesystem::path& file) {
  // Stamped before reading: a change while the file is read makes the next
  // call read it again.
  const FileStamp stamp = StampOf(file);
  {
    const std::lock_guard<std::mutex> lock(snapshots_mutex);
    const auto found = Snapshots().find(file.string());
    if (found != Snapshots().end() && found->second.stamp == stamp) {
      return found->second.settings;
    }
  }
  auto settings = std::make_shared<const IniFile>(file);
  const std::lock_guard<std::mutex> lock(snapshots_mutex);
  Snapshots()[file.string()] = Snapshot{stamp, settings};
  return settings;
}

}  // namespace platform::files
