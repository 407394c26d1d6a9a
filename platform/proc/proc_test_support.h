// Helpers for tests: a scratch folder, reading a child's output until a text
// appears, the pid of a process that has ended.
#pragma once

#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/proc/process.h"

namespace platform::proc::testing {

// A fresh folder under the system's temporary folder, removed at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "qv-proc-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Reads the child's captured output until it contains `text` or the output
// ends; returns all that was read. Waits on the pipe, never by sleeping.
inline std::string ReadUntil(Process& process, const std::string& text) {
  std::string output;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (output.find(text) == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    pollfd watched{process.output_fd(), POLLIN, 0};
    if (::poll(&watched, 1, 1000) < 0) break;
    const std::string more = process.ReadOutput();
    if (more.empty() && (watched.revents & POLLHUP) != 0) break;
    output += more;
  }
  return output;
}

// The pid of a process that has ended and was reaped: what the files of a
// killed program name.
inline pid_t EndedPid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

}  // namespace platform::proc::testing
