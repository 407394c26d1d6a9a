// The run list (`LstvRunInfo`): numbered rows of source, time and text that
// the back-end adds as it starts and works. The newest kMaxRunRows rows are
// held in memory for a view (a service that runs for months must not grow);
// each row is also handed to an optional sink (the program writes it to its
// standard error and its day log). Text is UTF-8. Main thread only.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "platform/core/clock.h"

namespace backend {

struct RunRow {
  int number = 0;      // 序号: rows before it + 1
  std::string source;  // 设备号: a handset number, "系统" or "System"
  std::string time;    // 时间: the PC clock, "YYYY-MM-DD hh:mm:ss"
  std::string text;    // 描述
};

class RunList {
 public:
  using Sink = std::function<void(const RunRow&)>;

  // The rows kept; older ones are dropped (their numbers are not reused).
  static constexpr std::size_t kMaxRunRows = 1000;

  // `clock` must outlive the list.
  explicit RunList(const platform::core::Clock& clock);

  // `AddRunInfo`: appends a row stamped with the clock's local time, numbered
  // one past the previous row.
  void AddRunInfo(std::string_view source, std::string_view text);
  // 清除日志: removes every row; numbering starts again at 1.
  void Clear() {
    rows_.clear();
    added_ = 0;
  }

  const std::deque<RunRow>& rows() const { return rows_; }
  // Called with every new row; replaces the previous sink.
  void SetSink(Sink sink) { sink_ = std::move(sink); }

 private:
  const platform::core::Clock& clock_;
  std::deque<RunRow> rows_;
  int added_ = 0;  // rows added since the last Clear
  Sink sink_;
};

// "YYYY-MM-DD hh:mm:ss" of a local wall-clock time, as the logs write it.
std::string FormatRunTime(std::chrono::system_clock::time_point time);

}  // namespace backend
