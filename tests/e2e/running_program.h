// One of our programs running as a child of a whole-suite test, its standard
// output and error collected. The object owns the child: its destructor stops
// and reaps that pid (never a name), with the generous grace of Stop, so a
// back-end has time to stop its gateway. Test thread only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/proc/process.h"

namespace e2e {

// The generous deadline of every wait in these tests (a sanitizer build on a
// busy two-core machine is slow, a fault still ends the test).
inline constexpr std::chrono::milliseconds kDeadline = std::chrono::seconds(60);

// Waits until `done` holds (checked at least every 50 ms) or `deadline`
// passes; returns whether it held. For what no child of the test says, such
// as a program another program started.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds deadline = kDeadline);

class RunningProgram {
 public:
  // Starts `program` with `args` in `working_dir`. Throws IoError when it
  // cannot be started.
  RunningProgram(const std::filesystem::path& program,
                 const std::vector<std::string>& args,
                 const std::filesystem::path& working_dir);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  pid_t pid() const { return process_.pid(); }

  // Waits until `done` holds (checked after each piece of output and at
  // least every 50 ms) or `deadline` passes; returns whether it held.
  bool WaitUntil(const std::function<bool()>& done,
                 std::chrono::milliseconds deadline = kDeadline);
  // Waits until the output holds `text`.
  bool WaitForOutput(const std::string& text,
                     std::chrono::milliseconds deadline = kDeadline);
  // Waits for the program to end by itself; its exit status, or nullopt.
  std::optional<int> WaitForExit(
      std::chrono::milliseconds deadline = kDeadline);
  // SIGTERM, then up to `grace` for the program to end (SIGKILL after it);
  // the exit status (128 + 9 when it had to be killed).
  int Stop(std::chrono::milliseconds grace = kDeadline);

  // All the program (and its children) wrote so far.
  const std::string& output();

 private:
  void Drain();

  platform::proc::Process process_;
  std::string output_;
};

}  // namespace e2e
