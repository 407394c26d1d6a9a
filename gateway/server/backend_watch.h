// BackendWatch: whether the back-end that started the gateway is still there
// and answers. The main thread hands it every message of the back-end's
// window and asks it at every heartbeat: the gateway ends when the process
// that started it, or the back-end's own process, is gone; the back-end
// answers while it echoes the heartbeat's ping (WM_GATE, LParam 10) within
// the silence time. Main thread only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>

namespace gateway::server {

// How long the back-end may leave a ping unanswered before the gateway tells
// the handhelds that it does not answer.
inline constexpr std::chrono::seconds kBackendSilence{5};

class BackendWatch {
 public:
  using Clock = std::chrono::steady_clock;

  // How the watch looks at processes (the system's by default).
  struct Probes {
    std::function<pid_t()> parent_pid;         // getppid()
    std::function<bool(pid_t)> process_alive;  // runs and is no zombie
  };
  static Probes SystemProbes();

  enum class Verdict {
    kAnswering,  // or nothing to ping: gate requests may go
    kSilent,     // the back-end does not answer: gate requests are refused
    kGone,       // the starter or the back-end has ended: the gateway ends
  };

  // `parent` is the process that started the gateway (0 or 1: none to
  // watch).
  explicit BackendWatch(pid_t parent,
                        std::chrono::milliseconds silence = kBackendSilence,
                        Probes probes = SystemProbes());

  // A message from the back-end's window (an answer or a ping's echo) sent by
  // process `sender`.
  void Heard(pid_t sender);

  // The heartbeat. `post_ping` posts the ping to the back-end's window and
  // says whether it could; empty when there is no window to ping (then only
  // the processes are watched). A ping goes when none is outstanding, or
  // when the last could not be posted or stayed unanswered for the silence
  // time, so a stuck back-end's queue never fills with pings.
  Verdict Tick(Clock::time_point now, const std::function<bool()>& post_ping);

  // The back-end's process once it has spoken (0 before).
  pid_t backend_pid() const { return backend_pid_; }

 private:
  pid_t parent_;
  std::chrono::milliseconds silence_;
  Probes probes_;
  pid_t backend_pid_ = 0;
  std::optional<Clock::time_point> ping_sent_;
  std::optional<Clock::time_point> unanswered_since_;
  bool ping_failed_ = false;
};

}  // namespace gateway::server
