// One lock per settings file. A settings file is saved whole on every write,
// so two writers (a connection thread noting a payment in [CODEPAY], the
// settings dialog saving, `ZQ --resolve-code` beside the running gateway)
// must each reload, change and save under the lock or one loses the other's
// keys. Any thread.
#pragma once

#include <filesystem>

#include "platform/core/mutex.h"
#include "platform/files/file_lock.h"

namespace gateway::pay {

// The lock of `file` within this process (the same lock for every spelling
// of one path). It lives until the process ends.
platform::core::Mutex& SettingsFileLock(const std::filesystem::path& file);

// Holds the lock of `file` for this process and for every other one of the
// folder: SettingsFileLock, then the flock of `file` + ".lock" beside it.
// Throws platform::core::IoError when the lock file cannot be opened.
class SettingsFileGuard {
 public:
  explicit SettingsFileGuard(const std::filesystem::path& file);
  SettingsFileGuard(const SettingsFileGuard&) = delete;
  SettingsFileGuard& operator=(const SettingsFileGuard&) = delete;

 private:
  platform::core::MutexLock in_process_;
  platform::files::FileLock across_processes_;
};

}  // namespace gateway::pay
