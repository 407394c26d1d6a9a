/*
 * Starts child programs with posix_spawn and owns each through a Process. A Process holds the pid,
 * a pidfd when the kernel offers one, and an optional nonblocking pipe that carries the child's
 * standard output and error. Reap is the one place a child is collected: IsRunning, WaitFor and
 * Terminate all go through it, and once it succeeds pid_ is -1, so that pid is never signalled
 * again. The destructor and move assignment call Terminate before Release, so a Process dropped
 * while its child runs stops that child. Detach clears pid_ first so the child lives on.
 */
#include "platform/proc/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/core/error.h"

extern char** environ;

namespace platform::proc {
namespace {

using platform::core::IoError;

std::string ErrnoText(int error) {
  return std::generic_category().message(error);
}

int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  // A pidfd becomes readable when the child exits, which lets WaitFor poll instead of sleeping.
  // The result is -1 when the call is not built in or fails.
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#endif
  return -1;
}

// Frees what posix_spawn needs, on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

}  // namespace

Process Process::Start(const std::filesystem::path& program,
                       const std::vector<std::string>& args,
                       const StartOptions& options) {
  // argv points into the strings of words, so words must outlive posix_spawn and must not grow
  // after argv is built.
  std::vector<std::string> words;
  words.push_back(program.string());
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  SpawnSetup setup;
  int pipe_fds[2] = {-1, -1};
  if (options.capture_output) {
    // Both ends are close-on-exec. The child gets the write end only through the dup2 onto
    // descriptors 1 and 2, which do not carry the flag.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
      throw IoError("cannot start " + program.string() + ": " +
                    ErrnoText(errno));
    }
    posix_spawn_file_actions_adddup2(&setup.actions, pipe_fds[1],
                                     STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, pipe_fds[1],
                                     STDERR_FILENO);
  } else if (options.discard_output) {
    // Standard output is opened on /dev/null first, then copied onto standard error, so both go
    // there.
    posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null",
                                     O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, STDOUT_FILENO,
                                     STDERR_FILENO);
  }
  if (options.null_input) {
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null",
                                     O_RDONLY, 0);
  }
  if (!options.working_dir.empty()) {
    // The directory change happens in the child before exec, so the parent's working directory is
    // unchanged.
    posix_spawn_file_actions_addchdir_np(&setup.actions,
                                         options.working_dir.c_str());
  }
  // The child starts with default signal handling and no blocked signals.
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  // SIGKILL and SIGSTOP are removed because their handling cannot be changed.
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setsigdefault(&setup.attributes, &all);
  posix_spawnattr_setflags(&setup.attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, program.c_str(), &setup.actions,
                                  &setup.attributes, argv.data(), environ);
  // The parent closes its write end right away. The read end then sees end of file once every
  // holder of the write end has closed it.
  if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
  if (error != 0) {
    if (pipe_fds[0] >= 0) ::close(pipe_fds[0]);
    throw IoError("cannot start " + program.string() + ": " + ErrnoText(error));
  }
  Process process;
  process.pid_ = pid;
  // A -1 here makes WaitFor fall back to short sleeps.
  process.pidfd_ = OpenPidFd(pid);
  if (pipe_fds[0] >= 0) {
    ::fcntl(pipe_fds[0], F_SETFL, ::fcntl(pipe_fds[0], F_GETFL) | O_NONBLOCK);
    process.output_fd_ = pipe_fds[0];
  }
  return process;
}

Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      output_fd_(std::exchange(other.output_fd_, -1)),
      exit_code_(std::exchange(other.exit_code_, std::nullopt)) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    // The old child is stopped and its descriptors closed before this object takes over the
    // other's.
    Terminate();
    Release();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
    output_fd_ = std::exchange(other.output_fd_, -1);
    exit_code_ = std::exchange(other.exit_code_, std::nullopt);
  }
  return *this;
}

Process::~Process() {
  Terminate();
  Release();
}

void Process::Release() {
  if (pidfd_ >= 0) ::close(pidfd_);
  if (output_fd_ >= 0) ::close(output_fd_);
  pidfd_ = -1;
  output_fd_ = -1;
}

bool Process::Reap(int options) {
  // With no child (never started, already reaped, or detached), the child counts as finished.
  if (pid_ <= 0) return true;
  int status = 0;
  pid_t reaped = 0;
  do {
    reaped = ::waitpid(pid_, &status, options);
  } while (reaped < 0 && errno == EINTR);
  if (reaped == 0) return false;
  if (reaped == pid_) {
    // For example, exit(3) gives 3 and death by signal 9 gives 137; a status that is neither gives
    // -1.
    exit_code_ = WIFEXITED(status)     ? WEXITSTATUS(status)
                 : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                       : -1;
  } else if (!exit_code_) {
    // An exit code that was already set is kept.
    exit_code_ = -1;  // reaped elsewhere (ECHILD): it is gone all the same
  }
  pid_ = -1;  // the pid is free for reuse now: never signal it again
  if (pidfd_ >= 0) ::close(pidfd_);
  pidfd_ = -1;
  return true;
}

bool Process::IsRunning() { return !Reap(WNOHANG); }

std::optional<int> Process::WaitFor(std::chrono::milliseconds timeout) {
  // A child that has already ended returns at once. With a zero timeout, the loop below then
  // returns nullopt.
  if (Reap(WNOHANG)) return exit_code_;
  using SteadyClock = std::chrono::steady_clock;
  // Cut, so that the deadline never overflows.
  const SteadyClock::time_point deadline =
      SteadyClock::now() + std::min(timeout, std::chrono::milliseconds(
                                                 std::chrono::hours(24 * 365)));
  for (;;) {
    // Rounding up keeps a leftover fraction of a millisecond from counting as zero before the
    // deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        deadline - SteadyClock::now());
    if (left.count() <= 0) return std::nullopt;
    // The timeout is capped to fit poll's int. The poll result is ignored because the Reap below
    // decides.
    if (pidfd_ >= 0) {
      pollfd watched{pidfd_, POLLIN, 0};
      ::poll(&watched, 1,
             static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30)));
    } else {
      // Kernels without pidfd: look again in short steps.
      ::usleep(
          static_cast<useconds_t>(std::min<std::int64_t>(left.count(), 10)) *
          1000);
    }
    if (Reap(WNOHANG)) return exit_code_;
  }
}

void Process::Terminate(std::chrono::milliseconds grace) {
  // There is nothing to stop when no child is held or it has already ended.
  if (pid_ <= 0 || Reap(WNOHANG)) return;
  ::kill(pid_, SIGTERM);
  // If WaitFor reaps the child within the grace time, it has ended. Otherwise SIGKILL, which
  // cannot be caught, is followed by a blocking wait.
  if (WaitFor(grace)) return;
  ::kill(pid_, SIGKILL);
  Reap(0);
}

void Process::Detach() {
  // pid_ is cleared before Release, so this object neither signals nor reaps the child again and
  // the child keeps running.
  pid_ = -1;
  Release();
}

std::string Process::ReadOutput() {
  std::string text;
  if (output_fd_ < 0) return text;
  char buffer[4096];
  for (;;) {
    // Reads until the pipe has nothing more or is closed, retrying on EINTR. Any other error also
    // ends the loop, returning what was gathered.
    const ssize_t got = ::read(output_fd_, buffer, sizeof(buffer));
    if (got > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // nothing more now (EAGAIN), or the child closed its end
    }
  }
  return text;
}

}  // namespace platform::proc
