// The service's day log: log/QvHandSet<yyyymmdd>.log in the program folder,
// GBK lines with CR LF as the gateway's day log, each line the full local
// date and time before its text. What the run list and the request log show
// goes there and to standard error (for the service manager's journal). Day
// logs older than the setting LogKeepDays are removed at the start and when
// a new day begins. While the day log cannot be written (a full disk) both
// places get one line of each kind per minute, with a count of those held
// back (platform/files/log_throttle.h). Any thread.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/core/clock.h"
#include "platform/files/day_logs.h"
#include "platform/files/log_throttle.h"
#include "platform/files/log_writer.h"

namespace backend {

struct RunRow;

// The file name parts of the day log.
inline constexpr std::string_view kDayLogPrefix = "QvHandSet";
inline constexpr std::string_view kDayLogSuffix = ".log";

class ServiceLog {
 public:
  // The log folder "log" of `app_dir` (matched without regard to case).
  // `clock` must outlive the log.
  explicit ServiceLog(const std::filesystem::path& app_dir,
                      const platform::core::Clock& clock =
                          platform::core::SystemClock::Instance());

  // How many days of logs to keep (the setting LogKeepDays).
  void SetKeepDays(int days) { keep_days_ = days; }

  // A run-list row: "[source] text".
  void RunRow(const backend::RunRow& row);
  // A request-log entry, each of its lines.
  void Request(std::string_view entry);
  // A line of the service's own (a fatal start-up problem).
  void Line(std::string_view text);

  // Removes the day logs past their days once per local day (the first call
  // always looks). Never throws.
  void Tidy();

  // While one lives, the lines its thread writes are gathered and go out
  // when it ends, in one write to each place: a gate request's lines after
  // its answer, outside the gate's turn. Other threads write as before. Not
  // nested.
  class Hold {
   public:
    explicit Hold(ServiceLog& log);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    ServiceLog& log_;
  };

  const std::filesystem::path& folder() const { return folder_; }

 private:
  void Emit(std::string_view text);
  // Writes or, while the calling thread holds the log, gathers.
  void Out(std::string console, std::vector<std::string> lines);
  // Writes `console` to standard error and `lines` to the day log.
  void Write(const std::string& console, const std::vector<std::string>& lines);
  // The day log's write came to `written`: the counts held back while it
  // failed are written once it works again.
  void Reported(bool written);

  const platform::core::Clock& clock_;
  std::filesystem::path folder_;
  platform::files::LogWriter writer_;
  platform::files::LogThrottle throttle_;
  std::atomic<int> keep_days_{90};
  platform::files::DayLogKeeper keeper_;  // main thread only
  std::atomic<std::thread::id> holder_{};
  std::string held_console_;             // the holder's thread only
  std::vector<std::string> held_lines_;  // the holder's thread only
};

}  // namespace backend
