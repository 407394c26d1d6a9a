#include "backend/service/socket_notify.h"

#include <cstdint>

#include "platform/net/tcp_stream.h"
#include "platform/proc/thread_priority.h"

namespace backend {

bool NotifySocketServer(const std::string& host, int port,
                        std::chrono::milliseconds timeout) noexcept {
  if (host.empty() || port < 1 || port > 65535) return false;
  try {
    platform::net::TcpStream stream = platform::net::TcpStream::Connect(
        host, static_cast<std::uint16_t>(port), timeout);
    stream.SendAll(kSocketGreeting);
    stream.Close();
    return true;
  } catch (...) {
    // The listener is outside this system; its absence is no failure here.
    return false;
  }
}

SocketNotifier::SocketNotifier(std::chrono::milliseconds timeout,
                               std::chrono::milliseconds pause, Now now)
    : timeout_(timeout),
      pause_(pause),
      now_(std::move(now)),
      thread_([this] { Run(); }) {}

SocketNotifier::~SocketNotifier() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void SocketNotifier::Notify(const std::string& host, int port) {
  if (host.empty() || port < 1 || port > 65535) return;
  {
    const std::lock_guard lock(mutex_);
    const auto now = now_();
    // A listener that could not be reached is left alone for its pause:
    // its notify is dropped here, without waking the thread.
    const auto resting = resting_.find({host, port});
    if (resting != resting_.end() && now < resting->second) return;
    if (pending_.size() >= kMaxPendingNotifies &&
        pending_.back().host == host && pending_.back().port == port) {
      return;
    }
    pending_.push_back(Target{host, port, now});
  }
  wake_.notify_one();
}

void SocketNotifier::Run() {
  // The listener is told a moment later; the next answer is not delayed.
  (void)platform::proc::LowerThisThreadsPriority(
      platform::proc::kHelperThreadPriorityDrop);
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
    if (pending_.empty()) return;  // stopping, nothing left
    // A stopping service tells the listener once more, not once per command.
    if (stopping_ && pending_.size() > 1)
      pending_.erase(pending_.begin(), pending_.end() - 1);
    const Target target = std::move(pending_.front());
    pending_.pop_front();
    const std::pair<std::string, int> key{target.host, target.port};
    const auto resting = resting_.find(key);
    if (resting != resting_.end() && target.asked < resting->second) continue;
    lock.unlock();
    const bool reached = NotifySocketServer(target.host, target.port, timeout_);
    lock.lock();
    if (reached) {
      resting_.erase(key);
    } else {
      resting_[key] = target.asked + pause_;
    }
  }
}

}  // namespace backend
