#include "backend/service/run_list.h"

#include <cstdio>
#include <ctime>

namespace backend {

RunList::RunList(const platform::core::Clock& clock) : clock_(clock) {}

void RunList::AddRunInfo(std::string_view source, std::string_view text) {
  RunRow row;
  row.number = ++added_;
  row.source = std::string(source);
  row.time = FormatRunTime(clock_.Now());
  row.text = std::string(text);
  rows_.push_back(row);
  if (rows_.size() > kMaxRunRows) rows_.pop_front();
  if (sink_) sink_(rows_.back());
}

std::string FormatRunTime(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

}  // namespace backend
