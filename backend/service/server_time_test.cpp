#include "backend/service/server_time.h"

#include <gtest/gtest.h>

namespace backend {
namespace {

using namespace std::chrono;

// A clock whose two sides the test moves by hand.
class ManualClock : public platform::core::Clock {
 public:
  system_clock::time_point Now() const override { return wall; }
  steady_clock::time_point Steady() const override { return steady; }
  system_clock::time_point wall;
  steady_clock::time_point steady;
};

TEST(ServerTimeTest, RunsOnByTheMonotonicClockOnly) {
  ManualClock clock;
  ServerTime time(clock);
  EXPECT_EQ(time.RunText(), "1899-12-30 00:00:00");  // not read yet
  time.Set(sys_days(year(2026) / 2 / 28) + hours(23) + minutes(59) +
           seconds(58));
  clock.steady += milliseconds(2500);  // whole seconds count
  clock.wall -= hours(5);              // a changed PC clock does not
  EXPECT_EQ(time.RunText(), "2026-03-01 00:00:00");  // the year in full
  EXPECT_EQ(FormatShortDateTime(time.value(), false), "26-03-01 00:00");
  // Read again: it runs on from the new value.
  time.Set(sys_days(year(2026) / 3 / 1) + hours(8));
  clock.steady += seconds(61);
  EXPECT_EQ(time.RunText(), "2026-03-01 08:01:01");
}

}  // namespace
}  // namespace backend
