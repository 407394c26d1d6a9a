// Processes that are not our children, such as a program an earlier run left
// behind: which program one runs, and stopping it by its pid. A process is
// held by a pid file descriptor from the first look on, so a pid that a new
// process has taken meanwhile is never signalled. Any thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>

namespace platform::proc {

// The program file that process `pid` runs (/proc/PID/exe), without the
// " (deleted)" mark of a file replaced since it started; nullopt when there is
// no such process or it is not ours to look at.
std::optional<std::filesystem::path> ProcessExecutable(pid_t pid);

// Whether process `pid` runs `program` (the same file, compared by its path
// without symbolic links). False for no such process, another program, a
// process that has ended (a zombie) or one not ours to see.
bool RunsProgram(pid_t pid, const std::filesystem::path& program);

enum class StopResult {
  kNotRunning,    // no process has that pid
  kOtherProgram,  // it runs another program (or not ours to see): left alone
  kStopped,       // it ran `program` and has ended
  kStillRunning,  // it ran `program` and outlived SIGTERM and SIGKILL
};

// When process `pid` runs `program` (as RunsProgram), asks it to end (SIGTERM),
// waits up to `grace` for its end, then kills it (SIGKILL) and waits up to
// `grace` again.
StopResult StopProgramProcess(pid_t pid, const std::filesystem::path& program,
                              std::chrono::milliseconds grace);

}  // namespace platform::proc
