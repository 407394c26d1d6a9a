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
    : process_(platform::proc::Process::Start(program, args,
                                              Options(working_dir))) {}

void RunningProgram::Drain() { output_ += process_.ReadOutput(); }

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
    pollfd fd{process_.output_fd(), POLLIN, 0};
    ::poll(&fd, fd.fd >= 0 ? 1 : 0, 50);
  }
}

bool RunningProgram::WaitForOutput(const std::string& text,
                                   std::chrono::milliseconds deadline) {
  return WaitUntil([&] { return output_.find(text) != std::string::npos; },
                   deadline);
}

std::optional<int> RunningProgram::WaitForExit(
    std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    // Short waits on the child's end keep its output drained meanwhile.
    if (const auto status = process_.WaitFor(std::chrono::milliseconds(50))) {
      Drain();
      return status;
    }
    Drain();
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
  }
}

RunningProgram::~RunningProgram() {
  try {
    Stop();
  } catch (...) {
    // The Process destructor still kills and reaps it.
  }
}

int RunningProgram::Stop(std::chrono::milliseconds grace) {
  if (!process_.exit_code()) process_.Terminate(grace);
  Drain();
  return process_.exit_code().value_or(-1);
}

}  // namespace e2e
