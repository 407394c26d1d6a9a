#include "platform/files/app_dir.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "platform/core/error.h"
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

// The entry of `folder` named `part` without regard to case: the exact name
// when it exists, else the first match in name order, else `part` itself.
std::string MatchEntry(const fs::path& folder, const std::string& part) {
  std::error_code error;
  if (fs::symlink_status(folder / part, error).type() !=
          fs::file_type::not_found &&
      !error) {
    return part;
  }
  std::vector<std::string> matches;
  for (fs::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (text::EqualsIgnoringAsciiCase(name, part)) matches.push_back(name);
  }
  if (matches.empty()) return part;
  return *std::min_element(matches.begin(), matches.end());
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
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  if (error || exe.empty()) {
    throw core::IoError("the program folder is unknown (/proc/self/exe)");
  }
  return exe.parent_path();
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
  for (const std::string& name : parts) result /= MatchEntry(result, name);
  if (!IsInside(base, result)) {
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
