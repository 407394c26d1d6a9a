/*
 * Reads the server's time once and pairs it with the steady instant of that read. Now returns that
 * time plus the steady time elapsed since.
 */
#include "backoffice/common/data/server_clock.h"

#include <chrono>

namespace backoffice::common {

ServerClock ServerClock::Read(platform::db::Connection& conn,
                              const platform::core::Clock& clock) {
  return ServerClock(conn.ServerClock(), clock);
}

ServerClock::ServerClock(platform::db::DateTime server_time,
                         const platform::core::Clock& clock)
    : read_value_(server_time), read_at_(clock.Steady()), clock_(&clock) {}

platform::db::DateTime ServerClock::Now() const {
  // The elapsed time is truncated to whole milliseconds, so 2500.9 ms elapsed adds 2500 ms.
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      clock_->Steady() - read_at_);
  return read_value_ + elapsed;
}

}  // namespace backoffice::common
