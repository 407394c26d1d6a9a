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

}  // namespace

void LoginGuard::Forget(Records& records, TimePoint now) {
  for (auto it = records.begin(); it != records.end();) {
    Record& record = it->second;
    while (!record.failures.empty() &&
           now - record.failures.front().at >= kWindow) {
      record.failures.pop_front();
    }
    if (record.failures.empty() && record.locked_until <= now) {
      it = records.erase(it);
    } else {
      ++it;
    }
  }
}

LoginGuard::Record& LoginGuard::Follow(Records& records, std::string_view key) {
  auto it = records.find(key);
  if (it != records.end()) return it->second;
  if (records.size() >= kMaxFollowed) {
    records.erase(std::min_element(records.begin(), records.end(),
                                   [](const auto& a, const auto& b) {
                                     return a.second.last < b.second.last;
                                   }));
  }
  return records.emplace(std::string(key), Record{}).first->second;
}

LoginGuard::Lock LoginGuard::Check(std::string_view address,
                                   std::string_view waiter) {
  const TimePoint now = clock_.Steady();
  Forget(by_address_, now);
  Forget(by_waiter_, now);
  if (const auto it = by_address_.find(address);
      it != by_address_.end() && now < it->second.locked_until) {
    return Lock::kAddress;
  }
  if (const auto it = by_waiter_.find(waiter);
      it != by_waiter_.end() && now < it->second.locked_until &&
      it->second.addresses.count(std::string(address)) > 0) {
    return Lock::kWaiter;
  }
  return Lock::kNone;
}

std::optional<LoginGuard::Locked> LoginGuard::RecordFailure(
    std::string_view address, std::string_view waiter, std::string_view uid) {
  const TimePoint now = clock_.Steady();
  Forget(by_address_, now);
  Forget(by_waiter_, now);
  Locked locked;
  locked.waiter_id = std::string(waiter);

  Record& from = Follow(by_address_, address);
  from.last = now;
  // A refusal that overtook its address's lock (the logins were sent
  // together) counts no further.
  if (now >= from.locked_until) {
    from.failures.push_back({now, std::string(waiter), std::string(uid)});
    if (static_cast<int>(from.failures.size()) >= kMaxFailedLogins) {
      locked.address = true;
      for (const Failure& failure : from.failures) {
        AddOnce(locked.address_waiters, failure.other);
        AddOnce(locked.address_uids, failure.uid);
      }
      // The count starts again once the lock is over.
      from.failures.clear();
      from.locked_until = now + kWindow;
    }
  }

  Record& of = Follow(by_waiter_, waiter);
  of.last = now;
  if (now < of.locked_until) {
    // One more address guessing at a locked waiter: refused from now on.
    if (of.addresses.size() < kMaxFollowed) {
      of.addresses.insert(std::string(address));
    }
  } else {
    of.failures.push_back({now, std::string(address), std::string(uid)});
    if (static_cast<int>(of.failures.size()) >= kMaxFailedLogins) {
      locked.waiter = true;
      of.addresses.clear();
      for (const Failure& failure : of.failures) {
        AddOnce(locked.waiter_uids, failure.uid);
        AddOnce(locked.waiter_addresses, failure.other);
        of.addresses.insert(failure.other);
      }
      of.failures.clear();
      of.locked_until = now + kWindow;
    }
  }
  if (!locked.address && !locked.waiter) return std::nullopt;
  return locked;
}

}  // namespace gateway::protocol
