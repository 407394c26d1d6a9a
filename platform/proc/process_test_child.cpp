// A small program for the process tests. Modes:
//   exit N            ends with code N
//   print             writes "out" to stdout and "err" to stderr, ends with 0
//   cwd               writes its working folder, ends with 0
//   wait              writes "ready", then waits to be stopped
//   ignore-term       ignores SIGTERM, writes "ready", then waits to be killed
//   lock FOLDER NAME  takes the single-instance lock: "locked" and waits, or
//                     "busy" and ends with 1
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/proc/single_instance.h"

namespace {

void Say(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

[[noreturn]] void WaitForever() {
  for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 100;
  const std::string mode = argv[1];
  if (mode == "exit" && argc == 3) return std::atoi(argv[2]);
  if (mode == "print") {
    Say("out\n");
    std::fputs("err\n", stderr);
    return 0;
  }
  if (mode == "cwd") {
    Say((std::filesystem::current_path().string() + "\n").c_str());
    return 0;
  }
  if (mode == "wait") {
    Say("ready\n");
    WaitForever();
  }
  if (mode == "ignore-term") {
    ::signal(SIGTERM, SIG_IGN);
    Say("ready\n");
    WaitForever();
  }
  if (mode == "lock" && argc == 4) {
    std::optional<platform::proc::SingleInstance> lock =
        platform::proc::SingleInstance::Acquire(argv[2], argv[3]);
    if (!lock) {
      Say("busy\n");
      return 1;
    }
    Say("locked\n");
    WaitForever();
  }
  return 101;
}
