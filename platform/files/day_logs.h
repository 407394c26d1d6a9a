// Day logs named prefix + "yyyymmdd" + suffix in one folder, as LogWriter's
// day period writes them: removing those past the days a site keeps.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

namespace platform::files {

// Removes the day logs `folder` / (prefix + "yyyymmdd" + suffix) whose day
// lies more than `keep_days` days before the local day of `now` (keep_days 0
// keeps only today's); every other file stays. Returns how many were removed.
// Never throws: a file that cannot be removed stays.
int RemoveOldDayLogs(const std::filesystem::path& folder,
                     std::string_view prefix, std::string_view suffix,
                     int keep_days, std::chrono::system_clock::time_point now);

}  // namespace platform::files
