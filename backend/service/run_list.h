// The run list (`LstvRunInfo`): numbered rows of source, time and text that
// the back-end adds as it starts and works. Held in memory for a view; each row
// is also handed to an optional sink (the headless program writes it to its
// standard error). Text is UTF-8. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/clock.h"

namespace backend {

struct RunRow {
  int number = 0;      // 序号: rows before it + 1
  std::string source;  // 设备号: a handset number, "系统" or "System"
  std::string time;    // 时间: the PC clock, "YY-MM-DD hh:mm:ss"
  std::string text;    // 描述
};

class RunList {
 public:
  using Sink = std::function<void(const RunRow&)>;

  // `clock` must outlive the list.
  explicit RunList(const platform::core::Clock& clock);

  // `AddRunInfo`: appends a row stamped with the clock's local time.
  void AddRunInfo(std::string_view source, std::string_view text);
  // 清除日志: removes every row.
  void Clear() { rows_.clear(); }

  const std::vector<RunRow>& rows() const { return rows_; }
  // Called with every new row; replaces the previous sink.
  void SetSink(Sink sink) { sink_ = std::move(sink); }

 private:
  const platform::core::Clock& clock_;
  std::vector<RunRow> rows_;
  Sink sink_;
};

// "YY-MM-DD hh:mm:ss" of a local wall-clock time.
std::string FormatRunTime(std::chrono::system_clock::time_point time);

}  // namespace backend
