// One of our programs running as a child of a whole-suite test, its standard
// output and error collected. The object owns the child: its destructor stops
// and reaps that pid (never a name), with the generous grace of Stop, so a
// back-end has time to stop its gateway. A thread of its own reads the
// child's output as it comes, so a child that writes much (a back-end that
// writes a line per request) never waits on a full pipe, whatever the test
// waits for meanwhile. Its members are for the test thread.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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

  // All the program (and its children) wrote so far. Valid until the next
  // call of a member.
  const std::string& output();

 private:
  // The reading thread's loop, until the pipe closes or the object goes.
  void Read();
  // Takes what the thread read into output_.
  void Drain();
  void StopReading();

  platform::proc::Process process_;
  std::string output_;
  std::mutex mutex_;
  std::condition_variable read_more_;
  std::string unread_;  // read by the thread, not yet in output_ (mutex_)
  std::atomic<bool> stop_reading_{false};
  std::thread reader_;
};

}  // namespace e2e
