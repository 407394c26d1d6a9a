/*
 * Formats a system-clock instant as local-time text. FormatLocalTime walks the format itself: it
 * writes year, month, day, hour, minute, second, milliseconds (%L) and %% directly and hands every
 * other conversion to strftime. The broken-down time comes from LocalTimeOf, which keeps the last
 * second it converted on each thread, so repeated calls within one second skip localtime_r.
 * LongTimeText is the fixed "%H:%M:%S" form.
 */
#include "gateway/server/time_text.h"

#include <ctime>
#include <limits>

namespace gateway::server {
namespace {

// The local time of `seconds`. A request's log texts fall in one second as
// a rule: each thread keeps its last one (the zone is read at start).
const std::tm& LocalTimeOf(std::time_t seconds) {
  // The smallest time_t marks an empty cache, so a thread's first call always converts.
  thread_local std::time_t known = std::numeric_limits<std::time_t>::min();
  thread_local std::tm local{};
  if (seconds != known) {
    // The struct is cleared before localtime_r fills it again.
    local = std::tm{};
    localtime_r(&seconds, &local);
    known = seconds;
  }
  return local;
}

// Writes exactly `width` digits, padded with zeros on the left: 7 at width 3 gives "007", and 1234
// at width 2 keeps only "34". The width must not exceed the 8-byte buffer.
void AppendDigits(std::string& out, int value, int width) {
  char digits[8];
  for (int i = width - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(digits, static_cast<std::size_t>(width));
}

}  // namespace

std::string FormatLocalTime(std::chrono::system_clock::time_point when,
                            std::string_view format) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  const std::tm& local = LocalTimeOf(seconds);
  // The milliseconds within the second. Before the epoch the remainder is negative: -1 ms gives
  // -1, and adding 1000 turns it into 999.
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                    when.time_since_epoch())
                    .count() %
                1000;
  if (millis < 0) millis += 1000;
  std::string out;
  out.reserve(format.size() + 16);
  // The conversions the logs use are written here; any other goes through
  // strftime.
  for (std::size_t i = 0; i < format.size(); ++i) {
    // A lone '%' at the very end of the format is copied as it is.
    if (format[i] != '%' || i + 1 == format.size()) {
      out += format[i];
      continue;
    }
    const char conversion = format[++i];
    switch (conversion) {
      case 'Y':
        // The year is written by to_string, so it has no padding and no fixed width.
        out += std::to_string(local.tm_year + 1900);
        break;
      case 'm':
        AppendDigits(out, local.tm_mon + 1, 2);
        break;
      case 'd':
        AppendDigits(out, local.tm_mday, 2);
        break;
      case 'H':
        AppendDigits(out, local.tm_hour, 2);
        break;
      case 'M':
        AppendDigits(out, local.tm_min, 2);
        break;
      case 'S':
        AppendDigits(out, local.tm_sec, 2);
        break;
      case 'L':
        AppendDigits(out, static_cast<int>(millis), 3);
        break;
      case '%':
        out += '%';
        break;
      default: {
        const char spec[3] = {'%', conversion, '\0'};
        char buffer[128];
        // strftime returns 0 when its text does not fit in the buffer or is empty, and then
        // nothing is appended.
        out.append(buffer, std::strftime(buffer, sizeof buffer, spec, &local));
      }
    }
  }
  return out;
}

std::string LongTimeText(std::chrono::system_clock::time_point when) {
  return FormatLocalTime(when, "%H:%M:%S");
}

}  // namespace gateway::server
