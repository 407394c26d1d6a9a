#include "gateway/protocol/login_guard.h"

#include <algorithm>

namespace gateway::protocol {
namespace {

// Adds `text` to `list` unless it is there already.
void AddOnce(std::vector<std::string>& list, const std::string& text) {
  if (std::find(list.begin(), list.end(), text) == list.end()) {
    list.push_back(text);
  }
}

// The allowance shared by the waiters beyond the records followed (no key
// of a waiter or handheld: those begin "waiter " or "handheld ").
constexpr std::string_view kOverflow = "overflow";

}  // namespace

void LoginGuard::Forget(TimePoint now) {
  for (auto it = records_.begin(); it != records_.end();) {
    Record& record = it->second;
    while (!record.checks.empty() &&
           now - record.checks.front().at >= kWindow) {
      record.checks.pop_front();
    }
    it = record.checks.empty() ? records_.erase(it) : std::next(it);
  }
}

std::optional<PasswordCheck> LoginGuard::Take(std::string_view waiter,
                                              std::string_view own_uid) {
  const TimePoint now = clock_.Steady();
  Forget(now);
  // The handheld's own allowance, or the waiter's (the key tells them apart:
  // a UID and a waiter number may be one text).
  std::string key = own_uid.empty() ? "waiter " + std::string(waiter)
                                    : "handheld " + std::string(own_uid);
  auto it = records_.find(key);
  if (it == records_.end()) {
    // Every record holds checks of the window (Forget dropped the others):
    // forgetting one would give its waiter his guesses again, so a waiter
    // beyond the records followed spends the shared allowance.
    if (own_uid.empty() && records_.size() >= kMaxFollowed) {
      key = kOverflow;
      it = records_.find(key);
    }
    if (it == records_.end()) it = records_.emplace(key, Record{}).first;
  }
  Record& record = it->second;
  if (static_cast<int>(record.checks.size()) >= kMaxChecks) return std::nullopt;
  record.waiter = std::string(waiter);
  record.own_uid = std::string(own_uid);
  const std::uint64_t number = ++next_number_;
  record.checks.push_back({now, number, false, {}, {}});
  return PasswordCheck{key, now, number};
}

void LoginGuard::GiveBack(const PasswordCheck& check) {
  const auto it = records_.find(check.allowance);
  if (it == records_.end()) return;
  std::deque<Check>& checks = it->second.checks;
  checks.erase(std::remove_if(checks.begin(), checks.end(),
                              [&check](const Check& counted) {
                                return counted.number == check.number;
                              }),
               checks.end());
}

std::optional<LoginGuard::Spent> LoginGuard::Refused(const PasswordCheck& check,
                                                     std::string_view uid,
                                                     std::string_view address) {
  const auto it = records_.find(check.allowance);
  if (it == records_.end()) return std::nullopt;
  Record& record = it->second;
  for (Check& counted : record.checks) {
    if (counted.number == check.number) {
      counted.refused = true;
      counted.uid = std::string(uid);
      counted.address = std::string(address);
    }
  }
  // Said once: by the refusal of the check that spent the allowance.
  if (static_cast<int>(record.checks.size()) < kMaxChecks ||
      record.checks.back().number != check.number) {
    return std::nullopt;
  }
  Spent spent{record.waiter, record.own_uid, {}, {}};
  for (const Check& counted : record.checks) {
    if (!counted.refused) continue;
    AddOnce(spent.uids, counted.uid);
    AddOnce(spent.addresses, counted.address);
  }
  return spent;
}

}  // namespace gateway::protocol
