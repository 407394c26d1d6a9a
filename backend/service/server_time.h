// `FServerTime`: the database server's clock, read at start (and again by
// each order) and advanced by the monotonic time elapsed since it was read,
// so a change of this computer's clock never moves it. A civil date and time
// (no time zone); the zero date 1899-12-30 00:00:00 until it is read. Main
// thread only.
#pragma once

#include <chrono>
#include <string>

#include "platform/core/clock.h"

namespace backend {

class ServerTime {
 public:
  using Civil = std::chrono::sys_seconds;  // read as a wall-clock value

  // `clock` (for the elapsed time) must outlive this object.
  explicit ServerTime(const platform::core::Clock& clock =
                          platform::core::SystemClock::Instance());

  // The server showed `civil` just now.
  void Set(Civil civil);
  // `Timer1Timer`: one second on, beside the time that passes by itself.
  void Tick() { value_ += std::chrono::seconds(1); }
  // The time set, plus the whole seconds elapsed since.
  Civil value() const;
  // "YYYY-MM-DD hh:mm:ss", as the dispatch writes it into the run list (the
  // year in full, as in the run list's time column and the logs).
  std::string RunText() const;

 private:
  const platform::core::Clock* clock_;
  Civil value_;
  std::chrono::steady_clock::time_point set_at_;
};

// "YY-MM-DD hh:mm:ss" and "YY-MM-DD hh:mm" of a civil time.
std::string FormatShortDateTime(ServerTime::Civil civil,
                                bool with_seconds = true);

}  // namespace backend
