#include "platform/files/app_dir.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "platform/core/error.h"
#include "platform/files/file_stamp.h"
#include "platform/text/ascii_case.h"

namespace platform::files {
namespace {

namespace fs = std::filesystem;

std::mutex& OverrideLock() {
  static std::mutex lock;
  return lock;
}

fs::path& OverrideDir() {
  static fs::path dir;
  return dir;
}

struct Entry {
  std::string name;
  bool link = false;  // a symbolic link, or unknown
};

std::int64_t Nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Case-blind matches found by reading a folder, kept while the folder is
// unchanged, so a name looked up on every request reads its folder once.
struct ScanResult {
  FileStamp stamp;
  Entry entry;
};

std::mutex& ScanLock() {
  static std::mutex lock;
  return lock;
}

std::unordered_map<std::string, ScanResult>& Scans() {
  static auto* scans = new std::unordered_map<std::string, ScanResult>();
  return *scans;
}

// A folder changed within this long before it was read is not remembered:
// file times are coarser than a second's worth of changes.
constexpr std::int64_t kSettledNs = 2'000'000'000;

std::string ScanKey(const fs::path& folder, const std::string& part) {
  std::string key = folder.string();
  key += '\0';
  for (char c : part) key += text::ToLowerAscii(c);
  return key;
}

// The remembered match of a name that was not there in its exact spelling,
// when its folder is unchanged since; nothing is looked at for a name never
// scanned for.
std::optional<Entry> RememberedMatch(const fs::path& folder,
                                     const std::string& part) {
  const std::string key = ScanKey(folder, part);
  {
    const std::lock_guard<std::mutex> guard(ScanLock());
    if (Scans().find(key) == Scans().end()) return std::nullopt;
  }
  const FileStamp stamp = StampOf(folder);
  if (!stamp.exists) return std::nullopt;
  const std::lock_guard<std::mutex> guard(ScanLock());
  const auto found = Scans().find(key);
  if (found == Scans().end() || !(found->second.stamp == stamp))
    return std::nullopt;
  return found->second.entry;
}

Entry ScanFolder(const fs::path& folder, const std::string& part) {
  const FileStamp stamp = StampOf(folder);
  const std::string key = ScanKey(folder, part);
  if (stamp.exists) {
    const std::lock_guard<std::mutex> guard(ScanLock());
    const auto found = Scans().find(key);
    if (found != Scans().end() && found->second.stamp == stamp) {
      return found->second.entry;
    }
  }
  std::vector<Entry> matches;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!text::EqualsIgnoringAsciiCase(name, part)) continue;
    std::error_code type_error;
    const bool link = it->is_symlink(type_error) || type_error;
    matches.push_back(Entry{name, link});
  }
  Entry entry{part, false};
  if (!matches.empty()) {
    entry = *std::min_element(
        matches.begin(), matches.end(),
        [](const Entry& a, const Entry& b) { return a.name < b.name; });
  }
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (!error && stamp.exists &&
      Nanoseconds(now) - stamp.modified_ns > kSettledNs) {
    const std::lock_guard<std::mutex> guard(ScanLock());
    if (Scans().size() > 4096) Scans().clear();
    Scans()[key] = ScanResult{stamp, entry};
  }
  return entry;
}

// The entry of `folder` named `part` without regard to case: the exact name
// when it exists, else the first match in name order, else `part` itself.
Entry MatchEntry(const fs::path& folder, const std::string& part) {
  // An unchanged folder still lacks the exact spelling it lacked before.
  if (std::optional<Entry> known = RememberedMatch(folder, part)) return *known;
  std::error_code error;
  const fs::file_status status = fs::symlink_status(folder / part, error);
  if (!error && status.type() != fs::file_type::not_found) {
    return Entry{part, status.type() == fs::file_type::symlink};
  }
  return ScanFolder(folder, part);
}

bool IsInside(const fs::path& base, const fs::path& target) {
  std::error_code error;
  const fs::path real_base = fs::weakly_canonical(base, error);
  if (error) return false;
  const fs::path real_target = fs::weakly_canonical(target, error);
  if (error) return false;
  auto b = real_base.begin();
  auto t = real_target.begin();
  for (; b != real_base.end(); ++b, ++t) {
    if (b->empty()) continue;  // a trailing separator of the base
    if (t == real_target.end() || *b != *t) return false;
  }
  return true;
}

}  // namespace

fs::path AppDir() {
  {
    std::lock_guard<std::mutex> guard(OverrideLock());
    if (!OverrideDir().empty()) return OverrideDir();
  }
  // The program's own folder does not change while it runs: read once.
  static const fs::path program_dir = [] {
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (error || exe.empty()) {
      throw core::IoError("the program folder is unknown (/proc/self/exe)");
    }
    return exe.parent_path();
  }();
  return program_dir;
}

void SetAppDir(const fs::path& dir) {
  std::lock_guard<std::mutex> guard(OverrideLock());
  OverrideDir() = dir.empty() ? fs::path() : fs::absolute(dir);
}

ScopedAppDir::ScopedAppDir(const fs::path& dir) {
  {
    std::lock_guard<std::mutex> guard(OverrideLock());
    previous_ = OverrideDir();
  }
  SetAppDir(dir);
}

ScopedAppDir::~ScopedAppDir() { SetAppDir(previous_); }

core::Result<fs::path> ResolvePath(const fs::path& base,
                                   std::string_view relative) {
  const std::string shown(relative);
  if (relative.empty()) return core::Failure{"empty file name"};
  if (relative.find('\0') != std::string_view::npos) {
    return core::Failure{"file name with a NUL byte"};
  }
  if (relative.front() == '\\' || relative.front() == '/') {
    return core::Failure{"absolute file name refused: " + shown};
  }
  if (relative.size() >= 2 && relative[1] == ':') {
    return core::Failure{"file name with a drive refused: " + shown};
  }
  std::vector<std::string> parts;
  std::string part;
  for (std::size_t i = 0; i <= relative.size(); ++i) {
    if (i == relative.size() || relative[i] == '\\' || relative[i] == '/') {
      if (part == "..") {
        return core::Failure{"file name leaving its folder refused: " + shown};
      }
      if (!part.empty() && part != ".") parts.push_back(part);
      part.clear();
    } else {
      part += relative[i];
    }
  }
  if (parts.empty()) return core::Failure{"empty file name: " + shown};
  fs::path result = base;
  bool through_link = false;
  for (const std::string& name : parts) {
    Entry entry = MatchEntry(result, name);
    through_link = through_link || entry.link;
    result /= entry.name;
  }
  // Without "..", only a link below the base can lead out of it.
  if (through_link && !IsInside(base, result)) {
    return core::Failure{"file name leaving its folder refused: " + shown};
  }
  return result;
}

fs::path AppPath(std::string_view relative) {
  core::Result<fs::path> path = ResolvePath(AppDir(), relative);
  if (!path) throw core::IoError(path.reason());
  return std::move(path).value();
}

}  // namespace platform::files
