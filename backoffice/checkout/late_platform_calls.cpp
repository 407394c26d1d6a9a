#include "backoffice/checkout/late_platform_calls.h"

#include <algorithm>
#include <utility>

namespace backoffice::checkout {

LatePlatformCalls::~LatePlatformCalls() { (void)Wait(); }

void LatePlatformCalls::Run(std::chrono::steady_clock::duration limit,
                            std::function<void()> call) {
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  JoinEnded();
  shared_->deadline =
      std::max(shared_->deadline, std::chrono::steady_clock::now() + limit);
  auto entry = std::make_shared<Call>();
  entry->thread =
      std::thread([shared = shared_, entry, call = std::move(call)]() mutable {
        {
          auto run = std::move(call);
          run();
        }
        const std::lock_guard<std::mutex> ended(shared->mutex);
        entry->ended = true;
        shared->ended.notify_all();
      });
  shared_->calls.push_back(std::move(entry));
}

void LatePlatformCalls::JoinEnded() {
  auto& calls = shared_->calls;
  for (auto at = calls.begin(); at != calls.end();) {
    if (!(*at)->ended) {
      ++at;
      continue;
    }
    (*at)->thread.join();
    at = calls.erase(at);
  }
}

bool LatePlatformCalls::Wait() {
  std::unique_lock<std::mutex> lock(shared_->mutex);
  const auto running = [this] {
    return std::any_of(
        shared_->calls.begin(), shared_->calls.end(),
        [](const std::shared_ptr<Call>& call) { return !call->ended; });
  };
  // A call that begins meanwhile moves the deadline on.
  while (running() && (shared_->ended.wait_until(lock, shared_->deadline) ==
                           std::cv_status::no_timeout ||
                       std::chrono::steady_clock::now() < shared_->deadline)) {
  }
  JoinEnded();
  if (shared_->calls.empty()) return true;
  // Past their time: left to run, never waited for again.
  for (const std::shared_ptr<Call>& call : shared_->calls) {
    call->thread.detach();
  }
  shared_->calls.clear();
  return false;
}

LatePlatformCalls& TheLatePlatformCalls() {
  // Made at the first call, after the connections and settings the calls
  // use: destroyed, and so waited for, before those.
  static LatePlatformCalls calls;
  return calls;
}

}  // namespace backoffice::checkout
