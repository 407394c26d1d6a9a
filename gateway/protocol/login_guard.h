// LoginGuard: the passwords the back-end refused at handheld logins, so that
// neither can a waiter's password be guessed at the network's speed nor can a
// stranger lock other handhelds out. Refusals are counted two ways over the
// last minute: by the address a login comes from (whatever UIDs and waiters
// it names) and by the waiter (every UID and address counted). The fifth
// from one address locks that address's logins for a minute; the fifth for
// one waiter locks the logins of that waiter for a minute at the addresses
// that sent refused passwords for him (one more address adds itself with its
// first). A handheld at any other address logs in as ever, so a device's UID,
// which travels in clear, is worth nothing to a stranger. Held in memory
// only: a gateway started again has forgotten every count and lock. Times
// come from the engine's clock (its steady time). Used under the request
// lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/clock.h"

namespace gateway::protocol {

class LoginGuard {
 public:
  static constexpr int kMaxFailedLogins = 5;
  // The time within which refusals count, and the time a lock lasts.
  static constexpr std::chrono::seconds kWindow{60};
  // The most addresses, and waiters, followed at once (memory held for
  // strangers is bounded): beyond, the one followed longest is forgotten.
  static constexpr std::size_t kMaxFollowed = 4096;

  enum class Lock {
    kNone,
    kAddress,  // the address's logins are refused
    kWaiter,   // the waiter's logins are refused at this address
  };

  // What a refused password locked, for the one line of the day log.
  struct Locked {
    bool address = false;  // the address of the refusal
    bool waiter = false;   // the waiter, at `waiter_addresses`
    std::string waiter_id;
    // The refusals that locked (oldest first, each once): for the address
    // lock the waiters they named and their UIDs, for the waiter lock the
    // UIDs and the addresses the waiter is now refused at.
    std::vector<std::string> address_waiters, address_uids;
    std::vector<std::string> waiter_uids, waiter_addresses;
  };

  // `clock` must outlive the guard.
  explicit LoginGuard(const platform::core::Clock& clock) : clock_(clock) {}

  // Whether a login of `waiter` from `address` is refused now, and by which
  // lock (the address's first).
  Lock Check(std::string_view address, std::string_view waiter);
  // A login of `waiter` from `address`, by handheld `uid`, whose password
  // the back-end refused. Returns what it locked; nullopt when it locked
  // nothing.
  std::optional<Locked> RecordFailure(std::string_view address,
                                      std::string_view waiter,
                                      std::string_view uid);

 private:
  using TimePoint = std::chrono::steady_clock::time_point;
  struct Failure {
    TimePoint at;
    std::string other;  // the waiter (by address) or the address (by waiter)
    std::string uid;
  };
  struct Record {
    std::deque<Failure> failures;     // within the window, oldest first
    TimePoint locked_until{};         // a lock while in the future
    std::set<std::string> addresses;  // a waiter's lock: where it holds
    TimePoint last{};                 // the latest refusal
  };
  using Records = std::map<std::string, Record, std::less<>>;

  // Drops the refusals that left the window and the records left empty.
  static void Forget(Records& records, TimePoint now);
  // The record of `key`, made (forgetting the one followed longest when
  // `records` is full).
  static Record& Follow(Records& records, std::string_view key);

  const platform::core::Clock& clock_;
  Records by_address_;
  Records by_waiter_;
};

}  // namespace gateway::protocol
