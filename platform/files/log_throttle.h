// LogThrottle: the lines of a log that cannot be written (a full disk) are
// rate-limited: one line of each kind goes out per interval, and one line
// in all every few seconds (by which the log sees that it can be written
// again); the others are counted, and the next line of the kind that goes
// out says how many were held back; once the log is written again, a line
// for each kind still counting says so. The kind of a line is the start of its
// first line without digits (the retries of one ticket, or one refusal for many
// bills, are one kind). Works on bytes of any ASCII-compatible encoding. Any
// thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/clock.h"

namespace platform::files {

class LogThrottle {
 public:
  // `clock` must outlive the throttle.
  explicit LogThrottle(
      std::chrono::milliseconds interval = std::chrono::seconds(60),
      std::chrono::milliseconds probe = std::chrono::seconds(2),
      const core::Clock& clock = core::SystemClock::Instance());

  // Whether a line goes out for `text` now; `held` is then how many of its
  // kind were held back before it (0: none). False: it is held back itself.
  [[nodiscard]] bool Admit(std::string_view text, std::size_t& held);

  // A kind still counting when writing works again: its last line held back
  // (the first line of it) and the count.
  struct HeldBack {
    std::string sample;
    std::size_t count = 0;
  };
  // What writing the line let through came to. While writing fails, lines
  // are throttled; the first success ends it and returns the kinds still
  // counting, whose reports are to be written too.
  std::vector<HeldBack> Written(bool ok);

 private:
  struct Kind {
    std::chrono::steady_clock::time_point let_through;
    std::size_t held = 0;
    std::string sample;
  };

  const std::chrono::milliseconds interval_;
  const std::chrono::milliseconds probe_;
  const core::Clock& clock_;
  std::mutex mutex_;
  bool failing_ = false;
  std::chrono::steady_clock::time_point last_let_through_;
  std::map<std::string, Kind> kinds_;
};

// The words that follow a line when `count` like it were held back (UTF-8):
// " (另有 N 条同类日志未写 / N more like it held back)".
std::string HeldBackNote(std::size_t count);

}  // namespace platform::files
