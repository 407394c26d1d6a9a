/*
 * Removes day logs, files named prefix + "yyyymmdd" + suffix (optionally followed by ".1"), whose
 * local day lies more than keep_days before the local day of `now`. RemoveOldDayLogs scans one
 * folder for one prefix. DayLogKeeper runs it for each of its prefixes, at most once per local
 * day, and remembers that day in tidied_day_. Folder errors end a scan quietly, and a file that
 * cannot be removed is skipped.
 */
#include "platform/files/day_logs.h"

#include <ctime>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace platform::files {
namespace {

namespace fs = std::filesystem;

// Takes the calendar date in the local time zone and returns it as sys_days, so that two days
// subtract to a whole number of days.
std::chrono::sys_days LocalDay(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  return std::chrono::sys_days(std::chrono::year_month_day{
      std::chrono::year(local.tm_year + 1900),
      std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
      std::chrono::day(static_cast<unsigned>(local.tm_mday))});
}

// The day of "yyyymmdd", or nullopt for another text.
std::optional<std::chrono::sys_days> DayOf(std::string_view digits) {
  if (digits.size() != 8) return std::nullopt;
  int value[3] = {0, 0, 0};
  const std::size_t widths[3] = {4, 2, 2};
  std::size_t at = 0;
  // Reads four, two and two digits in turn, so any non-digit rejects the text.
  for (int part = 0; part < 3; ++part) {
    for (std::size_t i = 0; i < widths[part]; ++i, ++at) {
      if (digits[at] < '0' || digits[at] > '9') return std::nullopt;
      value[part] = value[part] * 10 + (digits[at] - '0');
    }
  }
  const std::chrono::year_month_day date{
      std::chrono::year(value[0]),
      std::chrono::month(static_cast<unsigned>(value[1])),
      std::chrono::day(static_cast<unsigned>(value[2]))};
  // ok() rejects an impossible date, such as month 13 or 30 February.
  if (!date.ok()) return std::nullopt;
  return std::chrono::sys_days(date);
}

}  // namespace

int RemoveOldDayLogs(const fs::path& folder, std::string_view prefix,
                     std::string_view suffix, int keep_days,
                     std::chrono::system_clock::time_point now) {
  const std::chrono::sys_days today = LocalDay(now);
  int removed = 0;
  std::error_code error;
  // A missing or unreadable folder, or an error mid-scan, ends the loop; the count so far is
  // returned.
  for (fs::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    std::string name = it->path().filename().string();
    // A copy a size cap set aside goes with its day.
    if (name.ends_with(".1")) name.resize(name.size() - 2);
    if (name.size() != prefix.size() + 8 + suffix.size() ||
        name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    const auto day = DayOf(std::string_view(name).substr(prefix.size(), 8));
    // With keep_days 7, a log 7 days old stays and one 8 days old goes; a future day gives a
    // negative count and stays.
    if (!day || (today - *day).count() <= keep_days) continue;
    std::error_code remove_error;
    // Only regular files are removed, and a failed removal is neither counted nor fatal.
    if (it->is_regular_file(remove_error) &&
        fs::remove(it->path(), remove_error)) {
      ++removed;
    }
  }
  return removed;
}

DayLogKeeper::DayLogKeeper(fs::path folder, std::vector<std::string> prefixes,
                           std::string suffix)
    : folder_(std::move(folder)),
      prefixes_(std::move(prefixes)),
      suffix_(std::move(suffix)) {}

int DayLogKeeper::Tidy(int keep_days,
                       std::chrono::system_clock::time_point now) {
  const std::chrono::sys_days today = LocalDay(now);
  // A second call on the same local day does nothing and returns 0, even with another keep_days.
  if (tidied_day_ == today) return 0;
  tidied_day_ = today;
  int removed = 0;
  for (const std::string& prefix : prefixes_)
    removed += RemoveOldDayLogs(folder_, prefix, suffix_, keep_days, now);
  return removed;
}

}  // namespace platform::files
