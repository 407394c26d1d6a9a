/*
 * Counts password checks per allowance and per place over a sliding window. Take either refuses or
 * calls Count, which records the check in three places: the allowance's Record in records_, its
 * place's under_way tally in places_, and the time-ordered counted_ queue. GiveBack and Forget
 * both remove a check through Drop. Refused calls MarkRefused, which moves the check from its
 * place's under_way tally to that place's wrong map. Only Take runs Forget, so expired checks
 * leave only when a new check is asked for. Restore rebuilds all three structures from what
 * Refused kept.
 */
#include "gateway/protocol/login_guard.h"

#include <algorithm>

#include "gateway/data/mobile_mgr.h"
#include "gateway/protocol/pda_request.h"

namespace gateway::protocol {
namespace {

// What the registry keeps lasts as long as a check counts.
static_assert(gateway::data::TMobileMgr::kLoginCheckKept >=
              LoginGuard::kWindow);

// Adds `text` to `list` unless it is there already.
void AddOnce(std::vector<std::string>& list, const std::string& text) {
  // The uids and addresses of Spent are listed once each, in the order the record's checks first
  // show them.
  if (std::find(list.begin(), list.end(), text) == list.end()) {
    list.push_back(text);
  }
}

// The keys of the allowances: a UID and a waiter number may be one text.
std::string WaiterAllowance(std::string_view waiter) {
  // The prefix keeps the two kinds of allowance apart, so a UID "0001" and waiter "0001" get
  // separate records.
  return "waiter " + std::string(waiter);
}
std::string OwnAllowance(std::string_view uid) {
  return "handheld " + std::string(uid);
}
// These must match the prefixes written by WaiterAllowance and OwnAllowance, since Restore uses
// them to tell which kind a kept allowance key is.
constexpr std::string_view kWaiterPrefix = "waiter ";
constexpr std::string_view kOwnPrefix = "handheld ";

// Milliseconds since the system clock's epoch, the form in which a kept check's time is stored.
std::int64_t MillisecondsOf(std::chrono::system_clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             at.time_since_epoch())
      .count();
}

}  // namespace

std::string_view LoginGuard::CountedPlace(std::string_view place) {
  // Behind the proxy the whole place (socket and named address) is the key; anywhere else only the
  // socket address counts, so naming a different address makes no new place.
  return IsProxyPlace(place) ? place : SocketAddressOf(place);
}

bool LoginGuard::IsProxyPlace(std::string_view place) {
  return SocketAddressOf(place) == kProxyAddress;
}

// A check already given back is still in counted_, so when Forget reaches it later this finds
// nothing and returns false.
bool LoginGuard::Drop(const std::string& allowance, std::uint64_t number,
                      const std::string& place, const std::string& waiter) {
  const auto record = records_.find(allowance);
  if (record == records_.end()) return false;
  std::deque<Check>& checks = record->second.checks;
  const auto it = std::find_if(
      checks.begin(), checks.end(),
      [number](const Check& check) { return check.number == number; });
  if (it == checks.end()) return false;
  const bool refused = it->refused;
  checks.erase(it);
  // An emptied record is erased here, so records_ holds only allowances with checks in the window.
  if (checks.empty()) records_.erase(record);
  if (!place.empty()) {
    if (const auto at = places_.find(place); at != places_.end()) {
      Place& counted = at->second;
      // A check still under way is in under_way, and a refused one is in wrong[waiter].
      // MarkRefused moved it from the first to the second, so exactly one of the two is undone.
      if (!refused) {
        if (counted.under_way > 0) --counted.under_way;
      } else if (const auto wrong = counted.wrong.find(waiter);
                 wrong != counted.wrong.end() && --wrong->second <= 0) {
        counted.wrong.erase(wrong);
      }
      // A place with nothing left is forgotten. This frees a slot under kMaxPlaces or
      // kMaxProxyPlaces, whose proxy count must fall with it.
      if (counted.wrong.empty() && counted.under_way == 0) {
        if (IsProxyPlace(at->first)) --proxy_places_;
        places_.erase(at);
      }
    }
  }
  return true;
}

void LoginGuard::MarkRefused(Check& checked, const std::string& place,
                             const std::string& waiter) {
  // Repeated refusals of one check must not count twice against the place's wrong map.
  if (checked.refused) return;
  checked.refused = true;
  if (place.empty()) return;
  if (const auto at = places_.find(place); at != places_.end()) {
    if (at->second.under_way > 0) --at->second.under_way;
    ++at->second.wrong[waiter];
  }
}

void LoginGuard::Forget(TimePoint now) {
  // counted_ is in time order (Restore re-sorts it), so the loop can stop at the first entry
  // younger than the window.
  while (!counted_.empty() && now - counted_.front().at >= kWindow) {
    const Counted& old = counted_.front();
    Drop(old.allowance, old.number, old.place, old.waiter);
    counted_.pop_front();
  }
}

PasswordCheck LoginGuard::Count(std::string allowance, Record& record,
                                TimePoint at, std::string_view place,
                                std::string_view waiter) {
  // Pre-increment makes the first number 1, so 0 never names a counted check.
  const std::uint64_t number = ++next_number_;
  record.checks.push_back({at, number, false, {}, {}});
  // An empty place is passed for a handheld's own allowance, which is never counted against any
  // place.
  if (!place.empty()) {
    const auto [counted, added] = places_.try_emplace(std::string(place));
    if (added && IsProxyPlace(place)) ++proxy_places_;
    ++counted->second.under_way;
  }
  counted_.push_back(
      {at, number, allowance, std::string(place), std::string(waiter)});
  return PasswordCheck{std::move(allowance), at, number, std::string(place),
                       std::string(waiter)};
}

std::optional<PasswordCheck> LoginGuard::Take(std::string_view waiter,
                                              std::string_view own_uid,
                                              std::string_view place,
                                              Refusal* refusal) {
  const TimePoint now = clock_.Steady();
  Forget(now);
  const auto refuse = [refusal](Refusal why) {
    if (refusal != nullptr) *refusal = why;
    return std::nullopt;
  };
  // The handheld's own allowance: there are no more of them than handhelds
  // a waiter logged in on.
  if (!own_uid.empty()) {
    std::string key = OwnAllowance(own_uid);
    Record& record = records_[key];
    // The own allowance is refused only for its own five checks. Place limits never apply to it,
    // so strangers' guesses elsewhere cannot lock the bound handheld out.
    if (static_cast<int>(record.checks.size()) >= kMaxChecks) {
      return refuse(Refusal::kSpent);
    }
    record.waiter = std::string(waiter);
    record.own_uid = std::string(own_uid);
    return Count(std::move(key), record, now, {}, waiter);
  }
  // The waiter's: a place tries few waiter numbers, and the guard follows
  // few places, so that no flood of numbers, made up or real, spends the
  // allowance of a waiter nobody guessed at. A place is never empty here
  // (a socket whose address was not read counts as one place).
  std::string_view counted = CountedPlace(place);
  // An empty counted place becomes one shared key, so sockets without a known address are limited
  // together rather than not at all.
  if (counted.empty()) counted = " ";
  const auto place_at = places_.find(counted);
  if (place_at == places_.end()) {
    // The limit applies only to new places. For example, with 4096 non-proxy places held, a new
    // one is refused with kManyPlaces while a followed place goes on to the next checks.
    if (IsProxyPlace(counted) ? proxy_places_ >= kMaxProxyPlaces
                              : places_.size() - proxy_places_ >= kMaxPlaces) {
      return refuse(Refusal::kManyPlaces);
    }
  } else if (!place_at->second.wrong.contains(waiter) &&
             place_at->second.wrong.size() >= kMaxWaitersOfPlace) {
    return refuse(Refusal::kManyWaiters);
  } else if (place_at->second.under_way >= kMaxUnderWayOfPlace) {
    return refuse(Refusal::kManyUnderWay);
  }
  std::string key = WaiterAllowance(waiter);
  // This uses find rather than operator[], so a refused Take leaves no empty record behind that
  // Forget could never erase.
  const auto found = records_.find(key);
  if (found != records_.end() &&
      static_cast<int>(found->second.checks.size()) >= kMaxChecks) {
    return refuse(Refusal::kSpent);
  }
  Record& record = found != records_.end() ? found->second : records_[key];
  record.waiter = std::string(waiter);
  record.own_uid.clear();
  return Count(std::move(key), record, now, counted, waiter);
}

void LoginGuard::GiveBack(const PasswordCheck& check) {
  if (check.allowance.empty()) return;
  Drop(check.allowance, check.number, check.place, check.waiter);
}

std::optional<LoginGuard::Spent> LoginGuard::Refused(const PasswordCheck& check,
                                                     std::string_view uid,
                                                     std::string_view address,
                                                     Kept* kept) {
  const auto it = records_.find(check.allowance);
  if (it == records_.end()) return std::nullopt;
  Record& record = it->second;
  bool counted = false;
  for (Check& checked : record.checks) {
    if (checked.number == check.number) {
      MarkRefused(checked, check.place, check.waiter);
      checked.uid = std::string(uid);
      checked.address = std::string(address);
      counted = true;
    }
  }
  if (!counted) return std::nullopt;
  if (kept != nullptr) {
    // Kept as counted: its time is the check's, told in the system's time.
    const auto age = clock_.Steady() - check.at;
    *kept = {
        check.allowance,
        MillisecondsOf(clock_.Now()) -
            std::chrono::duration_cast<std::chrono::milliseconds>(age).count(),
        std::string(uid), std::string(address), check.place};
  }
  // Said once: by the refusal of the check that spent the allowance.
  if (static_cast<int>(record.checks.size()) < kMaxChecks ||
      record.checks.back().number != check.number) {
    return std::nullopt;
  }
  Spent spent{record.waiter, record.own_uid, {}, {}};
  for (const Check& checked : record.checks) {
    if (!checked.refused) continue;
    AddOnce(spent.uids, checked.uid);
    AddOnce(spent.addresses, checked.address);
  }
  return spent;
}

void LoginGuard::Restore(const std::vector<Kept>& kept) {
  const TimePoint now = clock_.Steady();
  const std::int64_t now_ms = MillisecondsOf(clock_.Now());
  for (const Kept& check : kept) {
    // A stored time in the future gives age 0, so that check counts for a whole window from now.
    const auto age = std::chrono::milliseconds(
        std::clamp<std::int64_t>(now_ms - check.at_ms, 0, now_ms));
    // A check that is a full window old or older would already have been forgotten, so it is not
    // restored.
    if (age >= kWindow) continue;
    const std::string_view allowance = check.allowance;
    std::string waiter;
    std::string own_uid;
    if (allowance.starts_with(kOwnPrefix)) {
      own_uid = std::string(allowance.substr(kOwnPrefix.size()));
    } else if (allowance.starts_with(kWaiterPrefix)) {
      waiter = std::string(allowance.substr(kWaiterPrefix.size()));
    } else {
      // A key with neither prefix cannot be mapped to a waiter or handheld, so it is skipped.
      continue;
    }
    // The steady clock of this run: the check's age is what it was.
    const TimePoint at =
        now -
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(age);
    Record& record = records_[check.allowance];
    // A record already holding five checks takes no more, matching the limit Take enforces.
    if (static_cast<int>(record.checks.size()) >= kMaxChecks) continue;
    if (!own_uid.empty()) record.own_uid = own_uid;
    if (!waiter.empty()) record.waiter = waiter;
    // Counted where this build counts it (a named address behind the
    // reverse proxy only), whatever the build that kept it did.
    const PasswordCheck counted =
        Count(check.allowance, record, at,
              own_uid.empty() ? CountedPlace(check.place) : std::string_view(),
              waiter);
    Check& last = record.checks.back();
    // Count added the check as under way; marking it refused at once moves it to the place's wrong
    // map.
    MarkRefused(last, counted.place, counted.waiter);
    last.uid = check.uid;
    last.address = check.address;
  }
  // The window drops them in the order counted.
  std::stable_sort(
      counted_.begin(), counted_.end(),
      [](const Counted& a, const Counted& b) { return a.at < b.at; });
  for (auto& [key, record] : records_) {
    std::stable_sort(
        record.checks.begin(), record.checks.end(),
        [](const Check& a, const Check& b) { return a.at < b.at; });
  }
}

}  // namespace gateway::protocol
