#include "gateway/data/app_dir.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <utility>

#include "platform/files/app_dir.h"
#include "platform/files/file_stamp.h"
#include "platform/files/ini_snapshot.h"

namespace gateway::data {
namespace {

std::mutex& IniNameLock() {
  static std::mutex lock;
  return lock;
}

std::string& IniName() {
  static std::string name = "zqkvr.ini";
  return name;
}

}  // namespace

std::string AppDir() {
  std::string dir = platform::files::AppDir().string();
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

void SetAppDir(const std::filesystem::path& dir) {
  platform::files::SetAppDir(dir);
}

std::string IniFileName() {
  std::lock_guard<std::mutex> guard(IniNameLock());
  return IniName();
}

void SetIniFileName(std::string name) {
  std::lock_guard<std::mutex> guard(IniNameLock());
  IniName() = std::move(name);
}

namespace {

using platform::files::FileStamp;

// A folder stamp within this long of its taking may miss an entry made just
// after it in the same tick of the file system's clock.
constexpr std::int64_t kRacyStampNs = 2'000'000'000;

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The settings file's name as last resolved, and what says that it stands.
struct ResolvedSettings {
  std::mutex lock;
  std::string of;  // folder and name it is of
  std::filesystem::path path;
  // The name itself was there: nothing changes the resolution while the
  // file stays (the settings snapshot looks at it anyway).
  bool exact = false;
  FileStamp folder;  // else: the folder as it was before the look
  bool racy = true;  // the folder's stamp may not show a later change yet
};

// Runs `use` with the settings file's name, under the lock of its
// resolution.
template <typename Use>
auto WithIniFilePath(Use use) {
  static ResolvedSettings resolved;
  const std::string name = IniFileName();
  // A name in a subfolder is looked up each time.
  if (name.find_first_of("/\\") != std::string::npos) {
    return use(platform::files::AppPath(name));
  }
  const std::filesystem::path dir = platform::files::AppDir();
  const std::string of = dir.string() + '\0' + name;
  const std::lock_guard<std::mutex> guard(resolved.lock);
  if (resolved.of == of) {
    if (resolved.exact) return use(resolved.path);
    // Another name of other case, or none: the folder tells of a new one.
    if (!resolved.racy && platform::files::StampOf(dir) == resolved.folder) {
      return use(resolved.path);
    }
  }
  const FileStamp folder = platform::files::StampOf(dir);
  resolved.path = platform::files::AppPath(name);
  std::error_code error;
  resolved.exact =
      resolved.path.filename() == std::filesystem::path(name).filename() &&
      std::filesystem::exists(resolved.path, error);
  resolved.folder = folder;
  resolved.racy = !folder.exists || NowNs() - folder.modified_ns < kRacyStampNs;
  resolved.of = of;
  return use(resolved.path);
}

}  // namespace

std::filesystem::path IniFilePath() {
  return WithIniFilePath(
      [](const std::filesystem::path& path) { return path; });
}

std::shared_ptr<const platform::files::IniFile> SettingsSnapshot() {
  return WithIniFilePath([](const std::filesystem::path& path) {
    return platform::files::ReadIniSnapshot(path);
  });
}

bool RelayIsInstalled() {
  static std::mutex lock;
  static std::string of;
  static bool installed = false;
  const std::string dir = AppDir();
  const std::lock_guard<std::mutex> guard(lock);
  if (dir != of) {
    std::error_code ignored;
    installed = std::filesystem::exists(
        std::filesystem::path(dir) / "HandRelay50.exe", ignored);
    of = dir;
  }
  return installed;
}

}  // namespace gateway::data
