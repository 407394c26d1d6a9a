// The local month "yyyymm" and day "yyyymmdd" of a moment: the month logs
// and the device registry's order-number month and days. Used only inside
// gateway/data.
#pragma once

#include <time.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace gateway::data {

inline std::string DateOf(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday);
  return text;
}

inline std::string YearMonthOf(std::chrono::system_clock::time_point when) {
  return DateOf(when).substr(0, 6);
}

}  // namespace gateway::data
