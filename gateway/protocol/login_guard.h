// LoginGuard: how many passwords the handhelds' logins may have checked by
// the back-end, so that a waiter's password cannot be guessed at the
// network's speed and no stranger locks a handheld out. A password check is
// counted when the login goes to the back-end (so logins sent together count
// each), and given back when the back-end accepted the password or refused
// for another reason (no database, a handset beyond the list): what stays
// counted are wrong passwords and checks under way. Each waiter has an
// allowance of 5 checks a minute over every place and UID together; a
// handheld where that waiter logged in last, asking from where it is bound
// with the "openuid" of that login, spends an allowance of its own instead,
// so the waiter's own handheld logs in while a stranger guesses elsewhere.
// Guesses at one waiter number never spend another's: a place may have
// wrong passwords of at most 10 waiter numbers within the minute (a check
// under way counts there once it turned out wrong, so that logins sent
// together never keep a right password out; a place has at most 32 checks
// under way, as many as requests are served at once). A place is the socket
// address a login came from (the address a request names is anyone's to
// write, so it makes no new place), but for the reverse proxy's socket
// address, behind which every handheld connects: there it is the socket
// address and the named address, of which 1,000 are followed at once (the
// registry's default number of handhelds); other places, 4,096. Beyond,
// only that place's (or a new place's) logins of other waiter numbers are
// refused, never a waiter's own allowance spent. Wrong passwords are kept
// by the device registry (its journal), so a restart forgets none: Restore
// reads them back. Times come from the engine's clock (its steady time; the
// system time for what is kept). Used under the request lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/data/numeric_settings.h"
#include "platform/core/clock.h"

namespace gateway::data {
struct LoginCheck;
}

namespace gateway::protocol {

// One password check counted against an allowance; empty `allowance`: none.
struct PasswordCheck {
  std::string allowance;
  std::chrono::steady_clock::time_point at{};
  std::uint64_t number = 0;  // tells checks of one instant apart
  std::string place;         // counted for it (not a handheld's own)
  std::string waiter;
};

class LoginGuard {
 public:
  static constexpr int kMaxChecks = 5;
  // The time within which checks count.
  static constexpr std::chrono::seconds kWindow{60};
  // The most waiter numbers one place may have wrong passwords of in the
  // window.
  static constexpr std::size_t kMaxWaitersOfPlace = 10;
  // The most checks one place may have under way: no fewer than the
  // requests served at once, so that only checks whose login never ended
  // (and which the window drops) can reach it.
  static constexpr std::size_t kMaxUnderWayOfPlace = 32;
  // The most places followed at once (memory held for strangers is
  // bounded): of the reverse proxy's socket address, one for each handheld
  // the registry serves by default (a fixed figure, whatever MaxDevices
  // says: a site has far fewer wrong passwords a minute); of the others
  // together, more. A place holding no check of the window is forgotten.
  static constexpr std::size_t kMaxProxyPlaces =
      gateway::data::kMaxDevicesSetting.default_value;
  static constexpr std::size_t kMaxPlaces = 4096;
  // The socket address of every connection of the reverse-proxy client (the
  // address it is told to connect to).
  static constexpr std::string_view kProxyAddress = "127.0.0.1";

  // Why a check was not taken.
  enum class Refusal {
    kSpent,         // the allowance has its 5 checks
    kManyWaiters,   // the place has wrong passwords of 10 other numbers
    kManyUnderWay,  // the place has 32 checks under way
    kManyPlaces,    // the places of its kind are followed, and not this one
  };

  // What the check that spent an allowance with a refused password saw, for
  // the one line of the day log.
  struct Spent {
    std::string waiter;
    std::string own_uid;  // the handheld's own allowance; empty: the waiter's
    // The refused checks of the window (oldest first, each once).
    std::vector<std::string> uids, addresses;
  };

  // A refused check as the device registry keeps it.
  using Kept = gateway::data::LoginCheck;

  // `clock` must outlive the guard.
  explicit LoginGuard(const platform::core::Clock& clock) : clock_(clock) {}

  // A password check of `waiter` (as the back-end reads him) from `place`
  // (PlaceOf: the socket address and the named one), on the handheld `own_uid`
  // where he logged in last when it asks from where it is bound (else empty).
  // Counted and returned; when it is not taken (the login is refused without
  // asking), `refusal` says why.
  std::optional<PasswordCheck> Take(std::string_view waiter,
                                    std::string_view own_uid,
                                    std::string_view place,
                                    Refusal* refusal = nullptr);
  // The back-end accepted the password of `check`, or did not check it: it
  // counts no more.
  void GiveBack(const PasswordCheck& check);
  // The back-end refused the password of `check`, sent by `uid` from
  // `address`: `kept` (when given) becomes what is to be kept of it. Returns
  // what the refusal spent, nullopt when the allowance has checks left.
  std::optional<Spent> Refused(const PasswordCheck& check, std::string_view uid,
                               std::string_view address, Kept* kept = nullptr);
  // The refused checks kept by an earlier run, as Refused gave them; those
  // of the last minute count again.
  void Restore(const std::vector<Kept>& kept);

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
  // A place's wrong passwords in the window, by waiter number, and its
  // checks under way.
  struct Place {
    std::map<std::string, int, std::less<>> wrong;
    std::size_t under_way = 0;
  };
  // Every check counted, in the order taken: the window drops them from the
  // front.
  struct Counted {
    TimePoint at;
    std::uint64_t number = 0;
    std::string allowance, place, waiter;
  };

  // Drops the checks that left the window and the records left empty.
  void Forget(TimePoint now);
  // Takes the check `number` out of its record and its place; false when it
  // was not counted (any more).
  bool Drop(const std::string& allowance, std::uint64_t number,
            const std::string& place, const std::string& waiter);
  PasswordCheck Count(std::string allowance, Record& record, TimePoint at,
                      std::string_view place, std::string_view waiter);
  // The check `checked` of `waiter`, counted for `place`, turned out wrong.
  void MarkRefused(Check& checked, const std::string& place,
                   const std::string& waiter);
  // The place of `place` that counts: the socket address, with the named
  // one only behind the reverse proxy.
  static std::string_view CountedPlace(std::string_view place);
  static bool IsProxyPlace(std::string_view place);

  const platform::core::Clock& clock_;
  std::map<std::string, Record, std::less<>> records_;
  std::map<std::string, Place, std::less<>> places_;
  std::size_t proxy_places_ = 0;  // of places_
  std::deque<Counted> counted_;
  std::uint64_t next_number_ = 0;
};

}  // namespace gateway::protocol
