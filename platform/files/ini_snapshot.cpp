/*
 * Keeps one parsed IniFile per path string in a process-wide map guarded by a mutex, and hands
 * back the stored one while the file's stamp still matches. The lock is not held while parsing, so
 * two callers may parse the same file at once; the later store replaces the earlier, and each
 * caller still gets a whole snapshot.
 */
#include "platform/files/ini_snapshot.h"

#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/files/file_stamp.h"

namespace platform::files {
namespace {

struct Snapshot {
  FileStamp stamp;
  std::shared_ptr<const IniFile> settings;
};

std::mutex snapshots_mutex;
std::unordered_map<std::string, Snapshot>& Snapshots() {
  // Allocated and never deleted, so the map is never destroyed at exit.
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
    // Keyed by the path as spelled, so two spellings of one file are cached apart.
    const auto found = Snapshots().find(file.string());
    if (found != Snapshots().end() && found->second.stamp == stamp) {
      return found->second.settings;
    }
  }
  // A throw here leaves the map unchanged.
  auto settings = std::make_shared<const IniFile>(file);
  const std::lock_guard<std::mutex> lock(snapshots_mutex);
  Snapshots()[file.string()] = Snapshot{stamp, settings};
  return settings;
}

}  // namespace platform::files
