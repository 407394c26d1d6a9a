#include "gateway/protocol/login_guard.h"

namespace gateway::protocol {

void LoginGuard::Forget(TimePoint now) {
  for (auto it = records_.begin(); it != records_.end();) {
    Record& record = it->second;
    while (!record.failures.empty() && now - record.failures.front() >= kWindow)
      record.failures.pop_front();
    if (record.failures.empty() && record.locked_until <= now) {
      it = records_.erase(it);
    } else {
      ++it;
    }
  }
}

bool LoginGuard::IsLocked(std::string_view uid) {
  const TimePoint now = clock_.Steady();
  Forget(now);
  const auto it = records_.find(uid);
  return it != records_.end() && now < it->second.locked_until;
}

bool LoginGuard::RecordFailure(std::string_view uid) {
  const TimePoint now = clock_.Steady();
  Forget(now);
  auto it = records_.find(uid);
  if (it == records_.end())
    it = records_.emplace(std::string(uid), Record{}).first;
  Record& record = it->second;
  record.failures.push_back(now);
  if (static_cast<int>(record.failures.size()) < kMaxFailedLogins) return false;
  // The count starts again once the lock is over.
  record.failures.clear();
  record.locked_until = now + kWindow;
  return true;
}

}  // namespace gateway::protocol
