// Day logs named prefix + "yyyymmdd" + suffix in one folder, as LogWriter's
// day period writes them (and the ".1" copy a size cap set aside): removing
// those past the days a site keeps.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::files {

// Removes the day logs `folder` / (prefix + "yyyymmdd" + suffix), with the
// copies set aside as that name + ".1", whose day lies more than `keep_days`
// days before the local day of `now` (keep_days 0 keeps only today's); every
// other file stays. Returns how many were removed. Never throws: a file that
// cannot be removed stays.
int RemoveOldDayLogs(const std::filesystem::path& folder,
                     std::string_view prefix, std::string_view suffix,
                     int keep_days, std::chrono::system_clock::time_point now);

// The day logs of one program: those of each prefix, removed past the days
// kept at the first look and again when a new local day begins. One thread
// at a time.
class DayLogKeeper {
 public:
  DayLogKeeper(std::filesystem::path folder, std::vector<std::string> prefixes,
               std::string suffix);

  // At the first call and the first of each local day of `now`: removes the
  // day logs older than `keep_days` days; otherwise nothing. Returns how many
  // were removed. Never throws.
  int Tidy(int keep_days, std::chrono::system_clock::time_point now);

 private:
  std::filesystem::path folder_;
  std::vector<std::string> prefixes_;
  std::string suffix_;
  std::optional<std::chrono::sys_days> tidied_day_;
};

}  // namespace platform::files
