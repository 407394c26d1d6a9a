#include "gateway/pay/settings_file_lock.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace gateway::pay {

platform::core::Mutex& SettingsFileLock(const std::filesystem::path& file) {
  static std::mutex registry_lock;
  static std::map<std::string, std::unique_ptr<platform::core::Mutex>> locks;
  std::error_code ignored;
  std::filesystem::path key = std::filesystem::weakly_canonical(file, ignored);
  if (key.empty()) key = std::filesystem::absolute(file).lexically_normal();
  std::lock_guard<std::mutex> guard(registry_lock);
  std::unique_ptr<platform::core::Mutex>& lock = locks[key.string()];
  if (!lock) lock = std::make_unique<platform::core::Mutex>();
  return *lock;
}

// The file is saved by renaming a new one over it, so the processes meet on
// a lock file that stays.
SettingsFileGuard::SettingsFileGuard(const std::filesystem::path& file)
    : in_process_(SettingsFileLock(file)),
      across_processes_(std::filesystem::path(file.string() + ".lock")) {}

}  // namespace gateway::pay
