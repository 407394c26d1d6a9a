// Busy processes beside a benchmark, so that its figures can be taken under
// load from other cores: each spins on one CPU of those the benchmark does
// not run on. Test tools only; one thread.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tools {

class BusyLoad {
 public:
  // Starts `count` processes (none for 0), each bound to one CPU outside
  // this process's affinity, taken in turn; when this process may run on
  // every CPU, on all of them. A process ends when this one does. Throws
  // platform::core::IoError when one cannot be started.
  explicit BusyLoad(int count);
  ~BusyLoad();  // ends and reaps each of its own processes
  BusyLoad(const BusyLoad&) = delete;
  BusyLoad& operator=(const BusyLoad&) = delete;

  int count() const { return static_cast<int>(pids_.size()); }
  const std::vector<pid_t>& pids() const { return pids_; }
  // Where they run: "CPUs 0-5" ("every CPU" when none is outside).
  const std::string& where() const { return where_; }

 private:
  void Stop();

  std::vector<pid_t> pids_;
  std::string where_;
};

}  // namespace tools
