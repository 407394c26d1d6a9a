// LoginGuard: the failed logins of each handheld, by its UID, so that a
// waiter's password cannot be guessed at the network's speed: after five
// refused logins within a minute the UID's logins are refused for a minute.
// Counted per UID, never per address (handhelds may reach the gateway through
// one proxy); a login accepted in between forgets none of them, as one
// waiter's right password says nothing of the others' that a handheld tries.
// Times come from the engine's clock (its steady time). Used under the
// request lock.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/core/clock.h"

namespace gateway::protocol {

class LoginGuard {
 public:
  static constexpr int kMaxFailedLogins = 5;
  // The time within which failures count, and the time a lock lasts.
  static constexpr std::chrono::seconds kWindow{60};

  // `clock` must outlive the guard.
  explicit LoginGuard(const platform::core::Clock& clock) : clock_(clock) {}

  // Whether the logins of `uid` are refused now.
  bool IsLocked(std::string_view uid);
  // A login of `uid` the back-end refused. True when it is the failure that
  // locks the uid (the fifth within the window).
  bool RecordFailure(std::string_view uid);

 private:
  using TimePoint = std::chrono::steady_clock::time_point;
  struct Record {
    std::deque<TimePoint> failures;  // within the window, oldest first
    TimePoint locked_until{};        // a lock while in the future
  };
  // Drops the failures that left the window and the records left empty.
  void Forget(TimePoint now);

  const platform::core::Clock& clock_;
  std::map<std::string, Record, std::less<>> records_;
};

}  // namespace gateway::protocol
