#include "tests/e2e/running_program.h"

#include <poll.h>

namespace e2e {

namespace {

platform::proc::StartOptions Options(const std::filesystem::path& working_dir) {
  platform::proc::StartOptions options;
  options.working_dir = working_dir;
  options.capture_output = true;
  return options;
}

}  // namespace

RunningProgram::RunningProgram(const std::filesystem::path& program,
                               const std::vector<std::string>& args,
                               const std::filesystem::path& working_dir)
    : process_(
          platform::proc::Process::Start(program, args, Options(working_dir))),
      reader_([this] { Read(); }) {}

void RunningProgram::Read() {
  const int fd = process_.output_fd();
  while (fd >= 0 && !stop_reading_.load()) {
    // Short waits, so that the object's end is seen soon.
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 50) <= 0) continue;
    bool read = false;
    {
      // Read and kept under the lock, as Drain does: pieces stay in order.
      const std::lock_guard lock(mutex_);
      const std::string piece = process_.ReadOutput();
      read = !piece.empty();
      unread_ += piece;
    }
    if (read) {
      read_more_.notify_all();
    } else if ((ready.revents & (POLLHUP | POLLERR)) != 0) {
      break;  // the child and its children closed their end
    }
  }
}

void RunningProgram::Drain() {
  const std::lock_guard lock(mutex_);
  // Also what the thread has not read yet: a child that ended has written
  // everything it will.
  unread_ += process_.ReadOutput();
  output_ += unread_;
  unread_.clear();
}

void RunningProgram::StopReading() {
  stop_reading_ = true;
  if (reader_.joinable()) reader_.join();
}

const std::string& RunningProgram::output() {
  Drain();
  return output_;
}

bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    ::poll(nullptr, 0, 50);
  }
}

bool RunningProgram::WaitUntil(const std::function<bool()>& done,
                               std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    Drain();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    // Wakes on output at once; the cap re-checks conditions outside it.
    std::unique_lock lock(mutex_);
    read_more_.wait_for(lock, std::chrono::milliseconds(50),
                        [this] { return !unread_.empty(); });
  }
}

bool RunningProgram::WaitForOutput(const std::string& text,
                                   std::chrono::milliseconds deadline) {
  return WaitUntil([&] { return output_.find(text) != std::string::npos; },
                   deadline);
}

std::optional<int> RunningProgram::WaitForExit(
    std::chrono::milliseconds deadline) {
  const auto status = process_.WaitFor(deadline);
  Drain();
  return status;
}

RunningProgram::~RunningProgram() {
  try {
    Stop();
  } catch (...) {
    // The Process destructor still kills and reaps it.
  }
  StopReading();
}

int RunningProgram::Stop(std::chrono::milliseconds grace) {
  if (!process_.exit_code()) process_.Terminate(grace);
  Drain();
  return process_.exit_code().value_or(-1);
}

}  // namespace e2e
