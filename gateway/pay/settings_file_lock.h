// One lock per settings file for the whole process. A settings file is saved
// whole on every write, so two writers (a connection thread noting a payment
// in [CODEPAY], the settings dialog saving) must each reload, change and save
// under this lock or one loses the other's keys. Any thread.
#pragma once

#include <filesystem>

#include "platform/core/mutex.h"

namespace gateway::pay {

// The lock of `file` (the same lock for every spelling of one path). It lives
// until the process ends.
platform::core::Mutex& SettingsFileLock(const std::filesystem::path& file);

}  // namespace gateway::pay
