#include "gateway/data/app_dir.h"

#include <mutex>
#include <utility>

#include "platform/files/app_dir.h"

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

std::filesystem::path IniFilePath() {
  return platform::files::AppPath(IniFileName());
}

}  // namespace gateway::data
