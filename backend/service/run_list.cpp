/*
 * Numbered rows go into a bounded deque, and each row is passed on to an optional sink.
 */
#include "backend/service/run_list.h"

#include "backoffice/common/host/run_log.h"

namespace backend {

RunList::RunList(const platform::core::Clock& clock) : clock_(clock) {}

void RunList::AddRunInfo(std::string_view source, std::string_view text) {
  RunRow row;
  // Pre-increment makes the first row 1, and numbers keep rising past dropped rows.
  row.number = ++added_;
  row.source = std::string(source);
  row.time = FormatRunTime(clock_.Now());
  row.text = std::string(text);
  rows_.push_back(row);
  // Popping the front keeps at most kMaxRunRows rows.
  if (rows_.size() > kMaxRunRows) rows_.pop_front();
  // The sink sees the stored row.
  if (sink_) sink_(rows_.back());
}

std::string FormatRunTime(std::chrono::system_clock::time_point time) {
  return backoffice::common::LocalStamp(time, "%Y-%m-%d %H:%M:%S");
}

}  // namespace backend
