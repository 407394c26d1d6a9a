#include "gateway/pay/pay_time.h"

#include <time.h>

namespace gateway::pay {

std::string TimeText(std::chrono::system_clock::time_point when,
                     const char* format) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[64];
  const std::size_t length = std::strftime(text, sizeof text, format, &local);
  return std::string(text, length);
}

std::string TimeText(const platform::core::Clock& clock, const char* format) {
  return TimeText(clock.Now(), format);
}

std::string MillisText(const platform::core::Clock& clock) {
  const auto since_epoch = clock.Now().time_since_epoch();
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch)
          .count() %
      1000;
  std::string text = std::to_string(millis < 0 ? millis + 1000 : millis);
  return std::string(3 - text.size(), '0') + text;
}

std::string DateTimeText(const platform::core::Clock& clock) {
  return TimeText(clock, "%Y-%m-%d %H:%M:%S");
}

std::int64_t ElapsedMs(const platform::core::Clock& clock,
                       std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock.Steady() -
                                                               start)
      .count();
}

}  // namespace gateway::pay
