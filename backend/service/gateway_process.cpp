/*
 * Runs the gateway as a child process, relays its output and restarts it after a growing pause
 * when it ends. The owner calls Start once and then Watch repeatedly on one thread, sleeping as
 * long as NextWatch says. Watch reaps an ended process, logs it and sets `restart_at_`, and a
 * later Watch launches again. Stop ends this cycle. OutputRelay reads the pipe on its own thread
 * and shares `stop_`, `done_` and the last line with the caller under one mutex. The pid file lets
 * StopLeftOverGateway find a gateway that an earlier back-end left running.
 */
#include "backend/service/gateway_process.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "backend/service/startup_error.h"
#include "platform/files/atomic_file.h"
#include "platform/proc/process_control.h"
#include "platform/text/trim.h"

namespace backend {

namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long a gateway left behind has to end after SIGTERM (and again after
// SIGKILL).
constexpr auto kLeftOverGrace = 5s;

fs::path PidFile(const fs::path& app_dir) {
  return app_dir / std::string(kGatewayPidFile);
}

// Yields nullopt on a read error, a missing file, text with anything but digits after trimming, or
// a pid outside 2..0x7FFFFFFF. For example, " 1234\n" gives 1234, but "12a" fails because parsing
// stops before the end. Pid 1 is never returned.
std::optional<pid_t> ReadPidFile(const fs::path& file) {
  std::optional<std::string> text;
  try {
    text = platform::files::ReadFileIfExists(file, 64);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!text) return std::nullopt;
  const std::string_view digits = platform::text::TrimSpaceAndControls(*text);
  long long pid = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (error != std::errc() || end != digits.data() + digits.size() ||
      pid <= 1 || pid > 0x7FFFFFFF) {
    return std::nullopt;
  }
  return static_cast<pid_t>(pid);
}

// The file is removed only while it still names `pid`, so a file that a newer gateway has since
// rewritten is kept.
void RemovePidFileOf(const fs::path& app_dir, pid_t pid) {
  if (ReadPidFile(PidFile(app_dir)) == pid) {
    std::error_code ignored;
    fs::remove(PidFile(app_dir), ignored);
  }
}

// Codes above 128 are read as a signal: 137 gives "信号 9".
std::string ExitText(int code) {
  if (code > 128) return "信号 " + std::to_string(code - 128);
  return "代码 " + std::to_string(code);
}

// Rounds up to whole seconds: 1500 ms gives "2", and 0 ms gives "0".
std::string SecondsText(std::chrono::milliseconds pause) {
  return std::to_string((pause.count() + 999) / 1000);
}

}  // namespace

// Reads the gateway's output on a thread of its own, so that a back-end busy
// with a request never leaves the gateway blocked on a full pipe; whole
// lines go to standard error, the last one is kept.
class GatewayProcess::OutputRelay {
 public:
  // `thread_` is declared last, so every other member is initialised before Run starts on the new
  // thread.
  explicit OutputRelay(int fd) : fd_(fd), thread_([this] { Run(); }) {}
  // With 0 ms nothing is awaited: `stop_` is set, and Run exits within one 100 ms poll.
  ~OutputRelay() { Finish(0ms); }

  // Waits up to `wait` for the end of the output (the gateway has ended),
  // then stops reading.
  void Finish(std::chrono::milliseconds wait) {
    {
      std::unique_lock lock(mutex_);
      // Returns early once Run has set `done_` at end of output.
      ended_.wait_for(lock, wait, [this] { return done_; });
      stop_ = true;
    }
    if (thread_.joinable()) thread_.join();
  }

  std::string last_line() const {
    const std::lock_guard lock(mutex_);
    return last_line_;
  }

 private:
  bool Stopping() const {
    const std::lock_guard lock(mutex_);
    return stop_;
  }

  void Run() {
    std::string pending;
    while (!Stopping()) {
      pollfd watched{fd_, POLLIN, 0};
      // The 100 ms timeout makes the loop check `stop_` at least that often; timeouts and poll
      // errors just loop.
      if (::poll(&watched, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got == 0) break;  // the gateway (and its children) closed the pipe
      if (got < 0) continue;
      pending.append(buffer, static_cast<std::size_t>(got));
      // Each complete line is passed on, and a partial tail stays in `pending` until more bytes
      // arrive.
      for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        Pass(pending.substr(0, end));
        pending.erase(0, end + 1);
      }
    }
    // A last line without a newline is still passed on, at end of output or on stop.
    if (!pending.empty()) Pass(pending);
    const std::lock_guard lock(mutex_);
    done_ = true;
    ended_.notify_all();
  }

  void Pass(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::fprintf(stderr, "%s\n", line.c_str());
    // Blank lines are printed but never replace the kept last line.
    if (platform::text::TrimBlanks(line).empty()) return;
    const std::lock_guard lock(mutex_);
    last_line_ = std::move(line);
  }

  int fd_;
  mutable std::mutex mutex_;
  std::condition_variable ended_;
  bool stop_ = false;
  bool done_ = false;
  std::string last_line_;
  std::thread thread_;
};

std::optional<pid_t> StopLeftOverGateway(const fs::path& app_dir,
                                         const fs::path& program) {
  const std::optional<pid_t> pid = ReadPidFile(PidFile(app_dir));
  if (!pid) return std::nullopt;
  const platform::proc::StopResult result =
      platform::proc::StopProgramProcess(*pid, program, kLeftOverGrace);
  // Only kStillRunning throws. In every other case the pid file is removed, and the pid is
  // returned only for kStopped.
  if (result == platform::proc::StopResult::kStillRunning) {
    throw StartupError("上次的手持程序 " + program.string() + " (进程 " +
                           std::to_string(*pid) + ") 无法停止",
                       "the gateway " + program.string() +
                           " left running (pid " + std::to_string(*pid) +
                           ") cannot be stopped");
  }
  std::error_code ignored;
  fs::remove(PidFile(app_dir), ignored);
  if (result == platform::proc::StopResult::kStopped) return pid;
  return std::nullopt;
}

GatewayProcess::GatewayProcess(fs::path program, fs::path app_dir,
                               std::vector<std::string> args, Log log,
                               std::function<void()> prepare,
                               GatewayRestartPolicy policy)
    : program_(std::move(program)),
      app_dir_(std::move(app_dir)),
      args_(std::move(args)),
      log_(std::move(log)),
      prepare_(std::move(prepare)),
      policy_(policy) {}

GatewayProcess::~GatewayProcess() { Stop(0ms); }

std::optional<pid_t> GatewayProcess::pid() const {
  if (!process_) return std::nullopt;
  return process_->pid();
}

std::chrono::milliseconds GatewayProcess::Pause() const {
  auto pause = policy_.first;
  // The pause doubles once per death after the first, capped at `longest`. With 1000/60000 ms, 3
  // deaths give 4000 ms and 8 deaths give 60000 ms. The loop stops at the cap, so the doubling
  // never grows further.
  for (int n = 1; n < deaths_in_a_row_ && pause < policy_.longest; ++n) {
    pause *= 2;
  }
  return std::min(pause, policy_.longest);
}

void GatewayProcess::Launch() {
  // `prepare_` runs before every launch. A throw from it or from Start leaves `process_` empty,
  // and Watch's catch then schedules a retry.
  if (prepare_) prepare_();
  platform::proc::StartOptions options;
  options.working_dir = app_dir_;
  options.capture_output = true;
  process_ = platform::proc::Process::Start(program_, args_, options);
  pid_ = process_->pid();
  started_ = SteadyClock::now();
  // The relay starts right after the process, so the pipe is drained from the start.
  relay_ = std::make_unique<OutputRelay>(process_->output_fd());
  try {
    platform::files::WriteFileAtomically(
        PidFile(app_dir_), std::to_string(pid_) + "\n",
        fs::perms::owner_read | fs::perms::owner_write);
  } catch (const std::exception& error) {
    // A failed pid file write is only logged; the gateway keeps running.
    log_(std::string("手持程序的进程文件未能写入: ") + error.what());
  }
}

void GatewayProcess::Start() {
  // `deaths_in_a_row_` is kept, so a Start after Stop continues the pause growth.
  stopped_ = false;
  restart_at_.reset();
  Launch();
}

std::optional<GatewayProcess::Ended> GatewayProcess::Watch() {
  if (stopped_) return std::nullopt;
  if (!process_) {
    if (!restart_at_ || SteadyClock::now() < *restart_at_) return std::nullopt;
    restart_at_.reset();
    try {
      Launch();
      log_("手持程序已重新启动,进程 " + std::to_string(pid_) +
           " / the gateway was started again, pid " + std::to_string(pid_));
    } catch (const std::exception& error) {
      // A failed relaunch counts as a death, so the next retry waits longer.
      ++deaths_in_a_row_;
      const auto pause = Pause();
      restart_at_ = SteadyClock::now() + pause;
      log_(std::string("手持程序启动失败, ") + SecondsText(pause) +
           " 秒后重试: " + error.what());
    }
    return std::nullopt;
  }
  if (process_->IsRunning()) return std::nullopt;
  Ended ended;
  ended.exit_code = process_->exit_code().value_or(-1);
  // Waits up to 1 s for end of output; a child that keeps the pipe open cuts the wait short of the
  // last line.
  relay_->Finish(1s);  // what it said last, unless a child keeps the pipe
  ended.last_output = relay_->last_line();
  relay_.reset();
  process_.reset();
  RemovePidFileOf(app_dir_, pid_);

  const auto now = SteadyClock::now();
  // A run of at least `steady` resets the count before it is bumped, so the pause falls back to
  // `first`.
  if (now - started_ >= policy_.steady) deaths_in_a_row_ = 0;
  ++deaths_in_a_row_;
  const auto pause = Pause();
  restart_at_ = now + pause;
  std::string line =
      "手持程序已退出," + ExitText(ended.exit_code) + ", " +
      SecondsText(pause) + " 秒后重新启动 / the gateway ended (" +
      (ended.exit_code > 128 ? "signal " + std::to_string(ended.exit_code - 128)
                             : "exit " + std::to_string(ended.exit_code)) +
      "); starting it again in " + SecondsText(pause) + " s";
  if (!ended.last_output.empty()) line += ": " + ended.last_output;
  log_(line);
  return ended;
}

std::chrono::milliseconds GatewayProcess::NextWatch(
    std::chrono::milliseconds cap) const {
  if (!restart_at_) return cap;
  // Rounding up keeps the caller from waking just before the restart is due; once it is overdue,
  // the clamp gives 0.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(
      *restart_at_ - SteadyClock::now());
  return std::clamp(left, 0ms, cap);
}

void GatewayProcess::Stop(std::chrono::milliseconds wait) {
  stopped_ = true;
  restart_at_.reset();
  if (!process_) return;
  // The gateway gets `wait` to end on its own before it is terminated.
  if (!process_->WaitFor(wait)) process_->Terminate();
  relay_.reset();
  process_.reset();
  RemovePidFileOf(app_dir_, pid_);
}

}  // namespace backend
