/*
 * Finds out which program a process runs by reading /proc, and stops a process only after checking
 * that it runs the expected file. StopProgramProcess opens a pid file descriptor first, then
 * compares both paths with symbolic links resolved, then signals and waits through that
 * descriptor. Where the kernel headers offer no pidfd calls, it falls back to kill by pid and a 10
 * ms polling loop.
 */
#include "platform/proc/process_control.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace platform::proc {
namespace {

namespace fs = std::filesystem;

// The kernel appends this suffix to the /proc/PID/exe link when the file was replaced or removed
// after the process started; ProcessExecutable strips it so the path compares equal to the program
// path.
constexpr std::string_view kDeletedMark = " (deleted)";

// Closes the descriptor on every path.
struct PidFd {
  int fd = -1;
  ~PidFd() {
    if (fd >= 0) ::close(fd);
  }
};

int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

// With an open pid descriptor the signal reaches the process the descriptor was opened for; with
// fd -1, or without pidfd_send_signal, it falls back to kill by pid. True when the call succeeded.
bool Signal(const PidFd& handle, pid_t pid, int signal_number) {
#ifdef SYS_pidfd_send_signal
  if (handle.fd >= 0) {
    return ::syscall(SYS_pidfd_send_signal, handle.fd, signal_number, nullptr,
                     0) == 0;
  }
#endif
  return ::kill(pid, signal_number) == 0;
}

// Waits up to `timeout` for the end of the process; true when it has ended.
bool WaitForEnd(const PidFd& handle, pid_t pid,
                std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (handle.fd >= 0) {
      pollfd watched{handle.fd, POLLIN, 0};
      // The remaining time is rounded up, so a 0.4 ms remainder still waits 1 ms instead of 0; a
      // negative remainder is clamped to 0 so poll returns at once. A pid descriptor becomes
      // readable when its process ends.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (::poll(&watched, 1,
                 static_cast<int>(std::max<long long>(0, left.count()))) > 0) {
        return true;
      }
    } else {
      // Only ESRCH counts as ended; EPERM or other errors keep the loop waiting until the
      // deadline.
      if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
      ::usleep(10000);
    }
    // The deadline is checked after each attempt, so a zero timeout still checks the process once.
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
}

fs::path WithoutLinks(const fs::path& path) {
  std::error_code error;
  // weakly_canonical resolves links in the part of the path that exists; on error the path is
  // compared as given.
  fs::path resolved = fs::weakly_canonical(path, error);
  return error ? path : resolved;
}

}  // namespace

std::optional<fs::path> ProcessExecutable(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  std::error_code error;
  std::string target =
      fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
  if (error || target.empty()) return std::nullopt;
  if (target.size() > kDeletedMark.size() &&
      target.compare(target.size() - kDeletedMark.size(), kDeletedMark.size(),
                     kDeletedMark) == 0) {
    target.resize(target.size() - kDeletedMark.size());
  }
  return fs::path(target);
}

bool RunsProgram(pid_t pid, const fs::path& program) {
  const std::optional<fs::path> running = ProcessExecutable(pid);
  return running && WithoutLinks(*running) == WithoutLinks(program);
}

StopResult StopProgramProcess(pid_t pid, const fs::path& program,
                              std::chrono::milliseconds grace) {
  if (pid <= 0) return StopResult::kNotRunning;
  PidFd handle{OpenPidFd(pid)};
  // ESRCH from pidfd_open means no process has this pid; other failures, such as ENOSYS, continue
  // without a descriptor and Signal falls back to kill.
  if (handle.fd < 0 && errno == ESRCH) return StopResult::kNotRunning;
  const std::optional<fs::path> running = ProcessExecutable(pid);
  // An unreadable exe link means one of two cases: the process is gone (kill reports ESRCH), or it
  // exists but is not ours to inspect, and then it is left alone.
  if (!running) {
    return ::kill(pid, 0) != 0 && errno == ESRCH ? StopResult::kNotRunning
                                                 : StopResult::kOtherProgram;
  }
  if (WithoutLinks(*running) != WithoutLinks(program)) {
    return StopResult::kOtherProgram;
  }
  // A failed SIGTERM is taken to mean the process has already gone.
  if (!Signal(handle, pid, SIGTERM)) return StopResult::kNotRunning;
  if (WaitForEnd(handle, pid, grace)) return StopResult::kStopped;
  Signal(handle, pid, SIGKILL);
  // The second wait uses the same grace, so the whole stop can take about twice `grace`.
  return WaitForEnd(handle, pid, grace) ? StopResult::kStopped
                                        : StopResult::kStillRunning;
}

}  // namespace platform::proc
