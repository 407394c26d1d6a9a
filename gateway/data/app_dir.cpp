#include "gateway/data/app_dir.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <utility>

#include "platform/files/app_dir.h"
#include "platform/files/file_stamp.h"
#include "platform/files/ini_file.h"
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

// A folder's stamp taken within this long of its change may not show a
// change made just after it, in the same tick of the file system's clock: a
// tick of the kernel's coarse clock where times have nanoseconds, a second
// where they have none.
constexpr std::int64_t kRacyTickNs = 100'000'000;
constexpr std::int64_t kRacySecondNs = 2'000'000'000;

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool Racy(const FileStamp& folder) {
  if (!folder.exists) return true;
  const std::int64_t margin =
      folder.modified_ns % 1'000'000'000 == 0 ? kRacySecondNs : kRacyTickNs;
  return NowNs() - folder.modified_ns < margin;
}

// The settings file's name as last resolved, and what says that it stands.
struct ResolvedSettings {
  std::mutex lock;
  std::string of;  // folder and name it is of
  std::filesystem::path path;
  // The name itself was there: the resolution stands while the file does
  // (which the look for a change of the settings tells anyway).
  bool exact = false;
  FileStamp folder;  // else: the folder as it was before the look
  bool racy = true;  // the look was made just after a change of the folder
  // No file of the name at the look: while the folder stays, none has come,
  // and the settings are these (empty) ones.
  std::shared_ptr<const platform::files::IniFile> none;
  // The settings of an exact name as last read, and the file's stamp then.
  std::shared_ptr<const platform::files::IniFile> read;
  FileStamp read_stamp;
};

ResolvedSettings& Resolved() {
  static ResolvedSettings resolved;
  return resolved;
}

// Looks the name up in the folder (under the lock).
void Resolve(ResolvedSettings& resolved, const std::filesystem::path& dir,
             const std::string& name, std::string of) {
  const FileStamp folder = platform::files::StampOf(dir);
  resolved.path = platform::files::AppPath(name);
  std::error_code error;
  const bool there = std::filesystem::exists(resolved.path, error);
  resolved.exact = there && resolved.path.filename() ==
                                std::filesystem::path(name).filename();
  resolved.none =
      there ? nullptr
            : std::make_shared<const platform::files::IniFile>(resolved.path);
  resolved.read.reset();
  resolved.folder = folder;
  resolved.racy = Racy(folder);
  resolved.of = std::move(of);
}

// Whether the folder's stamp says that a name of other case (or none) is
// still as it was looked up.
bool FolderStands(const ResolvedSettings& resolved,
                  const std::filesystem::path& dir) {
  return !resolved.racy && platform::files::StampOf(dir) == resolved.folder;
}

bool InSubfolder(const std::string& name) {
  return name.find_first_of("/\\") != std::string::npos;
}

}  // namespace

std::filesystem::path IniFilePath() {
  const std::string name = IniFileName();
  // A name in a subfolder is looked up each time.
  if (InSubfolder(name)) return platform::files::AppPath(name);
  ResolvedSettings& resolved = Resolved();
  const std::filesystem::path dir = platform::files::AppDir();
  std::string of = dir.string() + '\0' + name;
  const std::lock_guard<std::mutex> guard(resolved.lock);
  if (resolved.of == of) {
    if (resolved.exact ? platform::files::StampOf(resolved.path).exists
                       : FolderStands(resolved, dir)) {
      return resolved.path;
    }
  }
  Resolve(resolved, dir, name, std::move(of));
  return resolved.path;
}

std::shared_ptr<const platform::files::IniFile> SettingsSnapshot() {
  const std::string name = IniFileName();
  if (InSubfolder(name)) {
    return platform::files::ReadIniSnapshot(platform::files::AppPath(name));
  }
  ResolvedSettings& resolved = Resolved();
  const std::filesystem::path dir = platform::files::AppDir();
  std::string of = dir.string() + '\0' + name;
  const std::lock_guard<std::mutex> guard(resolved.lock);
  // One look per call: at the file of an exact name (read again when it
  // changed), else at the folder.
  FileStamp stamp;
  if (resolved.of == of && resolved.exact) {
    stamp = platform::files::StampOf(resolved.path);
    if (!stamp.exists) Resolve(resolved, dir, name, std::move(of));
  } else if (resolved.of != of || !FolderStands(resolved, dir)) {
    Resolve(resolved, dir, name, std::move(of));
    if (resolved.exact) stamp = platform::files::StampOf(resolved.path);
  }
  if (resolved.none) return resolved.none;
  if (!resolved.exact) return platform::files::ReadIniSnapshot(resolved.path);
  // Stamped before reading: a change while the file is read makes the next
  // call read it again.
  if (!resolved.read || !(stamp == resolved.read_stamp)) {
    resolved.read =
        std::make_shared<const platform::files::IniFile>(resolved.path);
    resolved.read_stamp = stamp;
  }
  return resolved.read;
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
