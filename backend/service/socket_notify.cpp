#include "backend/service/socket_notify.h"

#include <cstdint>

#include "platform/net/tcp_stream.h"

namespace backend {

void NotifySocketServer(const std::string& host, int port,
                        std::chrono::milliseconds timeout) noexcept {
  if (host.empty() || port < 1 || port > 65535) return;
  try {
    platform::net::TcpStream stream = platform::net::TcpStream::Connect(
        host, static_cast<std::uint16_t>(port), timeout);
    stream.SendAll(kSocketGreeting);
    stream.Close();
  } catch (...) {
    // The listener is outside this system; its absence is no failure here.
  }
}

SocketNotifier::SocketNotifier(std::chrono::milliseconds timeout)
    : timeout_(timeout), thread_([this] { Run(); }) {}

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
    if (pending_.size() >= kMaxPendingNotifies &&
        pending_.back().host == host && pending_.back().port == port) {
      return;
    }
    pending_.push_back(Target{host, port});
  }
  wake_.notify_one();
}

void SocketNotifier::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
    if (pending_.empty()) return;  // stopping, nothing left
    // A stopping service tells the listener once more, not once per command.
    if (stopping_ && pending_.size() > 1)
      pending_.erase(pending_.begin(), pending_.end() - 1);
    const Target target = std::move(pending_.front());
    pending_.pop_front();
    lock.unlock();
    NotifySocketServer(target.host, target.port, timeout_);
    lock.lock();
  }
}

}  // namespace backend
