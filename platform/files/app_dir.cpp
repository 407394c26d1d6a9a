#include "platform/files/app_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
  std::optional<ScanResult> known;
  {
    const std::lock_guard<std::mutex> guard(ScanLock());
    const auto found = Scans().find(ScanKey(folder, part));
    if (found == Scans().end()) return std::nullopt;
    known = found->second;
  }
  const FileStamp stamp = StampOf(folder);
  if (!stamp.exists || !(known->stamp == stamp)) return std::nullopt;
  return known->entry;
}

// Folders that scans read stay open: a scan then costs a rewind and the
// reads, not an open, its checks and a close each time. A folder replaced
// under its name (another device or inode) is opened anew.
struct OpenFolder {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  DIR* dir = nullptr;
};

constexpr std::size_t kOpenFolders = 8;

std::mutex& FolderLock() {
  static std::mutex lock;
  return lock;
}

// Guarded by FolderLock(); most recently used first.
std::vector<OpenFolder>& OpenFolders() {
  static auto* folders = new std::vector<OpenFolder>();
  return *folders;
}

// The entries of `folder` ("." and ".." left out) named like `part` without
// regard to case. False when the folder cannot be read; what was read before
// the failure is kept.
bool MatchesIn(const fs::path& folder, const FileStamp& stamp,
               const std::string& part, std::vector<Entry>& matches) {
  const std::lock_guard<std::mutex> guard(FolderLock());
  std::vector<OpenFolder>& open = OpenFolders();
  const std::string path = folder.string();
  auto found = std::find_if(open.begin(), open.end(), [&](const OpenFolder& f) {
    return f.path == path;
  });
  if (found != open.end() && (!stamp.exists || found->device != stamp.device ||
                              found->inode != stamp.inode)) {
    ::closedir(found->dir);
    open.erase(found);
    found = open.end();
  }
  if (found == open.end()) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return false;
    struct stat info {};
    if (::fstat(::dirfd(dir), &info) != 0) {
      ::closedir(dir);
      return false;
    }
    if (open.size() >= kOpenFolders) {
      ::closedir(open.back().dir);
      open.pop_back();
    }
    open.insert(open.begin(), OpenFolder{path, info.st_dev, info.st_ino, dir});
  } else {
    std::rotate(open.begin(), found, found + 1);
    ::rewinddir(open.front().dir);
  }
  DIR* dir = open.front().dir;
  for (;;) {
    errno = 0;
    const dirent* item = ::readdir(dir);
    if (item == nullptr) break;
    const std::string_view name = item->d_name;
    if (name == "." || name == ".." ||
        !text::EqualsIgnoringAsciiCase(name, part)) {
      continue;
    }
    bool link = item->d_type == DT_LNK;
    if (item->d_type == DT_UNKNOWN) {
      struct stat info {};
      link = ::fstatat(::dirfd(dir), item->d_name, &info,
                       AT_SYMLINK_NOFOLLOW) != 0 ||
             S_ISLNK(info.st_mode);
    }
    matches.push_back(Entry{std::string(name), link});
  }
  return errno == 0;
}

// Reads `folder` for `part` (RememberedMatch had no answer) and remembers
// the match once the folder has settled.
Entry ScanFolder(const fs::path& folder, const std::string& part) {
  const FileStamp stamp = StampOf(folder);
  std::vector<Entry> matches;
  const bool read = MatchesIn(folder, stamp, part, matches);
  Entry entry{part, false};
  if (!matches.empty()) {
    entry = *std::min_element(
        matches.begin(), matches.end(),
        [](const Entry& a, const Entry& b) { return a.name < b.name; });
  }
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (read && stamp.exists &&
      Nanoseconds(now) - stamp.modified_ns > kSettledNs) {
    const std::lock_guard<std::mutex> guard(ScanLock());
    if (Scans().size() > 4096) Scans().clear();
    Scans()[ScanKey(folder, part)] = ScanResult{stamp, entry};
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
