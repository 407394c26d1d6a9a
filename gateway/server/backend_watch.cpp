#include "gateway/server/backend_watch.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <utility>

namespace gateway::server {
namespace {

// A process that exists and has not ended: an ended one waiting for its
// parent to collect it (a zombie) counts as gone.
bool ProcessAlive(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno != EPERM) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;  // no /proc: kill said it runs
  // "pid (name) state ...": the name may hold blanks and parentheses.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return true;
  return line[close + 2] != 'Z' && line[close + 2] != 'X';
}

}  // namespace

BackendWatch::Probes BackendWatch::SystemProbes() {
  return {[] { return ::getppid(); }, &ProcessAlive};
}

BackendWatch::BackendWatch(pid_t parent, std::chrono::milliseconds silence,
                           Probes probes)
    : parent_(parent), silence_(silence), probes_(std::move(probes)) {}

void BackendWatch::Heard(pid_t sender) {
  if (sender > 0) backend_pid_ = sender;
  ping_sent_.reset();
  unanswered_since_.reset();
  ping_failed_ = false;
}

BackendWatch::Verdict BackendWatch::Tick(
    Clock::time_point now, const std::function<bool()>& post_ping) {
  if (parent_ > 1 && probes_.parent_pid() != parent_) return Verdict::kGone;
  if (backend_pid_ > 0 && !probes_.process_alive(backend_pid_)) {
    return Verdict::kGone;
  }
  if (!post_ping) return Verdict::kAnswering;
  if (!ping_sent_ || ping_failed_ || now - *ping_sent_ >= silence_) {
    ping_failed_ = !post_ping();
    ping_sent_ = now;
    if (!unanswered_since_) unanswered_since_ = now;
  }
  if (ping_failed_ || now - *unanswered_since_ >= silence_) {
    return Verdict::kSilent;
  }
  return Verdict::kAnswering;
}

}  // namespace gateway::server
