// A program of ours started as a child process. The object owns the child: its
// destructor terminates and reaps it (by its own pid, never by name) unless it
// was detached. One thread uses a Process at a time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::proc {

struct StartOptions {
  // Working folder of the child; empty = ours.
  std::filesystem::path working_dir;
  // Standard output and standard error go to one pipe that output() reads
  // without blocking; otherwise the child shares ours.
  bool capture_output = false;
  // Without capture_output: standard output and standard error go to
  // /dev/null (a program whose output nobody reads).
  bool discard_output = false;
  // Standard input of the child is /dev/null (a hidden program never reads).
  bool null_input = true;
};

class Process {
 public:
  // Starts `program` (a path; no search on PATH) with `args` (without the
  // program name). Throws platform::core::IoError naming the program when it
  // cannot be started (missing, not executable).
  static Process Start(const std::filesystem::path& program,
                       const std::vector<std::string>& args,
                       const StartOptions& options = {});

  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;  // terminates the old child
  ~Process();                                    // Terminate(), unless detached

  pid_t pid() const { return pid_; }

  // Whether the child still runs; reaps it when it has ended.
  bool IsRunning();

  // The exit status once the child has ended and was reaped: the exit code,
  // or 128 + the signal number when a signal ended it.
  std::optional<int> exit_code() const { return exit_code_; }

  // Waits up to `timeout` for the child to end (woken by its end, no polling)
  // and reaps it. Returns the exit status, or nullopt when it still runs.
  std::optional<int> WaitFor(std::chrono::milliseconds timeout);

  // Asks the child to end (SIGTERM), waits up to `grace`, then kills it
  // (SIGKILL) and reaps it. Does nothing when it has already been reaped.
  void Terminate(std::chrono::milliseconds grace = std::chrono::seconds(2));

  // Leaves the child running when this object goes; it is no longer ours
  // (when it ends before we do, it stays a zombie until we end).
  void Detach();

  // With capture_output: whatever the child wrote since the last call, without
  // blocking ("" when nothing is there or the pipe is closed).
  std::string ReadOutput();
  // With capture_output: the read end (non-blocking) for a poll loop; else -1.
  int output_fd() const { return output_fd_; }

 private:
  Process() = default;
  void Release();
  bool Reap(int options);

  pid_t pid_ = -1;
  int pidfd_ = -1;
  int output_fd_ = -1;
  std::optional<int> exit_code_;
};

}  // namespace platform::proc
