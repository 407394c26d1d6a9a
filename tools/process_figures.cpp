#include "tools/process_figures.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace tools {
namespace {

// The sum over process `pid`'s threads of the number that `read` takes from
// each thread's file /proc/PID/task/TID/`name`; 0 when unknown.
std::uint64_t SumOverThreads(
    int pid, const char* name,
    const std::function<unsigned long long(std::FILE*)>& read) {
  std::uint64_t total = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator
           it("/proc/" + std::to_string(pid) + "/task", error),
       end;
       !error && it != end; it.increment(error)) {
    std::FILE* file = std::fopen((it->path() / name).c_str(), "r");
    if (file == nullptr) continue;
    total += read(file);
    std::fclose(file);
  }
  return total;
}

}  // namespace

std::uint64_t ProcessCpuNs(int pid) {
  // The first field of schedstat.
  return SumOverThreads(pid, "schedstat", [](std::FILE* file) {
    unsigned long long ns = 0;
    return std::fscanf(file, "%llu", &ns) == 1 ? ns : 0;
  });
}

std::uint64_t ProcessWaits(int pid) {
  return SumOverThreads(pid, "status", [](std::FILE* file) {
    char line[256];
    unsigned long long count = 0;
    while (std::fgets(line, sizeof line, file) != nullptr) {
      if (std::sscanf(line, "voluntary_ctxt_switches: %llu", &count) == 1)
        return count;
    }
    return 0ULL;
  });
}

}  // namespace tools
