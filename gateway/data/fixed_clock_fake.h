// FixedClock: a Clock that stays at the moment it is given; MovingClock: a
// steady clock the test moves on (tests only).
#pragma once

#include <time.h>

#include <chrono>

#include "platform/core/clock.h"

namespace gateway::data {

class FixedClock final : public platform::core::Clock {
 public:
  // Local time `year`-`month`-`day` 12:00 (or `hour`:`minute`:`second`).
  FixedClock(int year, int month, int day) { Set(year, month, day); }
  void Set(int year, int month, int day, int hour = 12, int minute = 0,
           int second = 0) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    now_ = std::chrono::system_clock::from_time_t(mktime(&local));
  }
  std::chrono::system_clock::time_point Now() const override { return now_; }
  std::chrono::steady_clock::time_point Steady() const override { return {}; }

 private:
  std::chrono::system_clock::time_point now_;
};

// Its system time moves with its steady time.
class MovingClock final : public platform::core::Clock {
 public:
  std::chrono::system_clock::time_point Now() const override { return now_; }
  std::chrono::steady_clock::time_point Steady() const override {
    return steady_;
  }
  void Advance(std::chrono::seconds by) {
    steady_ += by;
    now_ += by;
  }

 private:
  std::chrono::steady_clock::time_point steady_{std::chrono::hours(1)};
  std::chrono::system_clock::time_point now_{std::chrono::hours(24 * 20000)};
};

}  // namespace gateway::data
