#include "gateway/server/time_text.h"

#include <cstdio>
#include <ctime>

namespace gateway::server {

std::string FormatLocalTime(std::chrono::system_clock::time_point when,
                            std::string_view format) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                          when.time_since_epoch())
                          .count() %
                      1000;
  char millis_text[4];
  std::snprintf(millis_text, sizeof millis_text, "%03d",
                static_cast<int>(millis < 0 ? millis + 1000 : millis));
  std::string expanded;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'L') {
      expanded += millis_text;
      ++i;
    } else if (format[i] == '%' && i + 1 < format.size() &&
               format[i + 1] == '%') {
      expanded += "%%";
      ++i;
    } else {
      expanded += format[i];
    }
  }
  char buffer[256];
  const std::size_t length =
      std::strftime(buffer, sizeof buffer, expanded.c_str(), &local);
  return std::string(buffer, length);
}

std::string LongTimeText(std::chrono::system_clock::time_point when) {
  return FormatLocalTime(when, "%H:%M:%S");
}

}  // namespace gateway::server
