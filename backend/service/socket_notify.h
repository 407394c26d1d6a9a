// `NotifySocketServer`: after every gate command the back-end tells a
// listener outside this system (host and port of H_B_SocketInfo) that the
// data changed: it connects, sends "#PX#QvHandSet" and closes at once.
// Nothing of it is ever reported: a listener that is missing, slow or
// refusing changes nothing. The service hands each notify to a
// `SocketNotifier`, whose own thread connects, so a gate answer never waits
// for the listener, and which leaves a listener that could not be reached
// alone for a while instead of trying it after every command.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace backend {

// The greeting sent on each connection.
inline constexpr std::string_view kSocketGreeting = "#PX#QvHandSet";
// The port the notifier was designed for; H_B_SocketInfo replaces it.
inline constexpr int kDefaultSocketPort = 7258;
// How long one notify may wait for the connection.
inline constexpr std::chrono::milliseconds kSocketNotifyTimeout{300};
// How long notifies to a listener that could not be reached are dropped
// (each says the same: the data changed) before the next one tries it again.
inline constexpr std::chrono::milliseconds kSocketNotifyPause{10000};

// Connects to `host`:`port` within `timeout`, sends the greeting and
// closes; true when the greeting went. An empty host or a port outside
// 1-65535 does nothing (false). Never throws.
bool NotifySocketServer(
    const std::string& host, int port,
    std::chrono::milliseconds timeout = kSocketNotifyTimeout) noexcept;

// Runs `NotifySocketServer` on a thread of its own, one connection per
// `Notify`, in order. A notify asked for within `pause` after one to the same
// target that could not reach it is dropped. While the listener is slow,
// notifies beyond `kMaxPendingNotifies` to the same target are merged. The
// destructor makes the last notify still pending (within its time-out) and
// joins.
class SocketNotifier {
 public:
  static constexpr std::size_t kMaxPendingNotifies = 16;
  using Now = std::function<std::chrono::steady_clock::time_point()>;

  explicit SocketNotifier(
      std::chrono::milliseconds timeout = kSocketNotifyTimeout,
      std::chrono::milliseconds pause = kSocketNotifyPause,
      Now now = std::chrono::steady_clock::now);
  ~SocketNotifier();
  SocketNotifier(const SocketNotifier&) = delete;
  SocketNotifier& operator=(const SocketNotifier&) = delete;

  // Returns at once; an empty host or a bad port is dropped here.
  void Notify(const std::string& host, int port);

 private:
  struct Target {
    std::string host;
    int port = 0;
    std::chrono::steady_clock::time_point asked;  // when Notify was called
  };
  void Run();

  std::chrono::milliseconds timeout_;
  std::chrono::milliseconds pause_;
  Now now_;
  std::mutex mutex_;
  // Targets that could not be reached, until when they are left alone.
  std::map<std::pair<std::string, int>, std::chrono::steady_clock::time_point>
      resting_;
  std::condition_variable wake_;
  std::deque<Target> pending_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace backend
