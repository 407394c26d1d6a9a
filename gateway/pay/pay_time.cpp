/*
 * Converts between system_clock time points and local-time texts. Formatting goes through
 * to_time_t, localtime_r and strftime; parsing goes through mktime and is checked by formatting
 * the result back. The clock overloads read the injected clock, so tests get fixed texts.
 */
#include "gateway/pay/pay_time.h"

#include <time.h>

namespace gateway::pay {

std::string TimeText(std::chrono::system_clock::time_point when,
                     const char* format) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[64];
  // strftime returns 0 when the text does not fit in 64 bytes, which yields an empty string.
  const std::size_t length = std::strftime(text, sizeof text, format, &local);
  return std::string(text, length);
}

std::string TimeText(const platform::core::Clock& clock, const char* format) {
  return TimeText(clock.Now(), format);
}

std::optional<std::chrono::system_clock::time_point> LocalTimeOf(
    std::string_view text) {
  constexpr std::size_t kDigits = 14;
  // Exactly 14 ASCII digits are accepted, so the stoi calls below always see digits.
  if (text.size() != kDigits) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const auto number = [&](std::size_t at, std::size_t digits) {
    return std::stoi(std::string(text.substr(at, digits)));
  };
  std::tm local{};
  local.tm_year = number(0, 4) - 1900;
  local.tm_mon = number(4, 2) - 1;
  local.tm_mday = number(6, 2);
  local.tm_hour = number(8, 2);
  local.tm_min = number(10, 2);
  local.tm_sec = number(12, 2);
  // -1 leaves it to mktime to decide whether daylight saving time applies.
  local.tm_isdst = -1;
  const std::time_t seconds = mktime(&local);
  if (seconds == -1) return std::nullopt;
  const auto when = std::chrono::system_clock::from_time_t(seconds);
  // mktime carries a 13th month or a 32nd day over: no time of ours.
  if (TimeText(when, "%Y%m%d%H%M%S") != text) return std::nullopt;
  return when;
}

std::string MillisText(const platform::core::Clock& clock) {
  const auto since_epoch = clock.Now().time_since_epoch();
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch)
          .count() %
      1000;
  // `%` keeps the sign of a time before the epoch: -993 becomes 7, padded below to "007".
  std::string text = std::to_string(millis < 0 ? millis + 1000 : millis);
  return std::string(3 - text.size(), '0') + text;
}

std::string DateTimeText(const platform::core::Clock& clock) {
  return TimeText(clock, "%Y-%m-%d %H:%M:%S");
}

std::int64_t ElapsedMs(const platform::core::Clock& clock,
                       std::chrono::steady_clock::time_point start) {
  // The difference of two steady times, truncated to whole milliseconds.
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock.Steady() -
                                                               start)
      .count();
}

}  // namespace gateway::pay
