#include "gateway/server/time_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

namespace gateway::server {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

// strftime's text of `when` with "%L" already replaced by its milliseconds.
std::string Strftime(system_clock::time_point when, const std::string& format) {
  const std::time_t seconds = system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  char buffer[256];
  return std::string(
      buffer, std::strftime(buffer, sizeof buffer, format.c_str(), &local));
}

// The log texts are strftime's, with the milliseconds, at every instant; two
// texts of one second on one thread as well as of different ones.
TEST(FormatLocalTimeTest, WritesWhatStrftimeWrites) {
  struct Case {
    const char* format;
    const char* with_millis;  // the format with %L written out as "MMM"
  };
  const Case cases[] = {
      {"%Y-%m-%d %H:%M:%S.%L ", "%Y-%m-%d %H:%M:%S.MMM "},
      {"%m%d %H:%M:%S.%L", "%m%d %H:%M:%S.MMM"},
      {"%H:%M:%S", "%H:%M:%S"},
      {"%Y%m%d", "%Y%m%d"},
      {"100%% %a %j %y", "100%% %a %j %y"},
  };
  const system_clock::time_point base =
      system_clock::from_time_t(1797470000);  // December 2026
  const milliseconds offsets[] = {
      milliseconds(0),
      milliseconds(7),
      milliseconds(999),
      milliseconds(1000),
      milliseconds(86'399'042),
      milliseconds(-1),
      std::chrono::hours(24 * 200) + milliseconds(5)};
  for (const Case& c : cases) {
    for (const milliseconds offset : offsets) {
      const system_clock::time_point when = base + offset;
      const auto millis =
          (offset.count() % 1000 + 1000) % 1000;  // base is a whole second
      std::string want = Strftime(when, c.with_millis);
      if (const std::size_t at = want.find("MMM"); at != std::string::npos) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%03d", static_cast<int>(millis));
        want.replace(at, 3, digits);
      }
      EXPECT_EQ(FormatLocalTime(when, c.format), want)
          << c.format << " at " << offset.count();
    }
  }
  EXPECT_EQ(LongTimeText(base), Strftime(base, "%H:%M:%S"));
}

}  // namespace
}  // namespace gateway::server
