// LoginGuard: how many passwords the handhelds' logins may have checked by
// the back-end, so that a waiter's password cannot be guessed at the
// network's speed and no stranger locks a handheld out. A password check is
// counted when the login goes to the back-end (so logins sent together count
// each), and given back when the back-end accepted the password or refused
// for another reason (no database, a handset beyond the list): what stays
// counted are wrong passwords and checks under way. Each waiter has an
// allowance of 5 checks a minute over every address and UID together; a
// handheld where that waiter logged in last, asking from where it is bound,
// spends an allowance of its own instead, so the waiter's own handheld logs
// in while a stranger guesses elsewhere. Nothing is counted by address: one
// handheld's wrong passwords never refuse another handheld, also behind one
// address. Held in memory only: a gateway started again has forgotten every
// count. Times come from the engine's clock (its steady time). Used under the
// request lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/clock.h"

namespace gateway::protocol {

// One password check counted against an allowance; empty `allowance`: none.
struct PasswordCheck {
  std::string allowance;
  std::chrono::steady_clock::time_point at{};
  std::uint64_t number = 0;  // tells checks of one instant apart
};

class LoginGuard {
 public:
  static constexpr int kMaxChecks = 5;
  // The time within which checks count.
  static constexpr std::chrono::seconds kWindow{60};
  // The most allowances followed at once (memory held for strangers is
  // bounded). None holding checks of the window is forgotten: beyond, the
  // waiters not followed share one allowance of kMaxChecks a minute until
  // records empty again. A handheld's own allowance is always followed
  // (there are no more of them than handhelds a waiter logged in on).
  static constexpr std::size_t kMaxFollowed = 4096;

  // What the check that spent an allowance with a refused password saw, for
  // the one line of the day log.
  struct Spent {
    std::string waiter;
    std::string own_uid;  // the handheld's own allowance; empty: the waiter's
    // The refused checks of the window (oldest first, each once).
    std::vector<std::string> uids, addresses;
  };

  // `clock` must outlive the guard.
  explicit LoginGuard(const platform::core::Clock& clock) : clock_(clock) {}

  // A password check of `waiter` (as the back-end reads him), from the
  // handheld `own_uid` where he logged in last when it asks from where it
  // is bound (else empty). Counted and returned, or nullopt when the
  // allowance is spent (the login is refused without asking).
  std::optional<PasswordCheck> Take(std::string_view waiter,
                                    std::string_view own_uid);
  // The back-end accepted the password of `check`, or did not check it: it
  // counts no more.
  void GiveBack(const PasswordCheck& check);
  // The back-end refused the password of `check`, sent by `uid` from
  // `address`. Returns what the refusal spent, nullopt when the allowance
  // has checks left.
  std::optional<Spent> Refused(const PasswordCheck& check, std::string_view uid,
                               std::string_view address);

 private:
  using TimePoint = std::chrono::steady_clock::time_point;
  struct Check {
    TimePoint at;
    std::uint64_t number = 0;
    bool refused = false;
    std::string uid, address;  // of a refused check
  };
  struct Record {
    std::deque<Check> checks;  // within the window, oldest first
    std::string waiter, own_uid;
  };
  using Records = std::map<std::string, Record, std::less<>>;

  // Drops the checks that left the window and the records left empty.
  void Forget(TimePoint now);

  const platform::core::Clock& clock_;
  Records records_;
  std::uint64_t next_number_ = 0;
};

}  // namespace gateway::protocol
