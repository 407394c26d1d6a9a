/*
 * Starts spinning child processes, each pinned to one CPU taken in turn from the CPUs outside this
 * process's affinity mask, or from every online CPU when none is outside, and kills and reaps them
 * on Stop. The constructor keeps the child pids in pids_ and a text of the CPUs in where_; Stop,
 * run on a failed fork and by the destructor, signals each child and then waits for each, so no
 * zombie is left.
 */
#include "tools/busy_load.h"

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/core/error.h"

namespace tools {

namespace {

// "0-5" or "0,2,4-5" of the CPUs in `cpus`.
std::string CpuList(const std::vector<int>& cpus) {
  std::string text;
  // Runs of consecutive numbers collapse to ranges: {0,1,2,4,5} gives "0-2" then ",4-5", so
  // "0-2,4-5"; a lone CPU gets no dash, and an empty list gives "".
  for (std::size_t i = 0; i < cpus.size();) {
    std::size_t last = i;
    while (last + 1 < cpus.size() && cpus[last + 1] == cpus[last] + 1) ++last;
    if (!text.empty()) text += ",";
    text += std::to_string(cpus[i]);
    if (last > i) text += "-" + std::to_string(cpus[last]);
    i = last + 1;
  }
  return text;
}

}  // namespace

BusyLoad::BusyLoad(int count) {
  cpu_set_t own;
  CPU_ZERO(&own);
  // When the mask cannot be read it is cleared, so every online CPU counts as outside it.
  if (::sched_getaffinity(0, sizeof own, &own) != 0) CPU_ZERO(&own);
  std::vector<int> others;
  std::vector<int> all;
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  // Capped at CPU_SETSIZE because CPU_ISSET and CPU_SET reach no further than a cpu_set_t holds.
  for (int cpu = 0; cpu < online && cpu < CPU_SETSIZE; ++cpu) {
    all.push_back(cpu);
    if (!CPU_ISSET(cpu, &own)) others.push_back(cpu);
  }
  const std::vector<int>& cpus = others.empty() ? all : others;
  where_ = others.empty() ? "every CPU" : "CPUs " + CpuList(others);
  const pid_t parent = ::getpid();
  for (int n = 0; n < count && !cpus.empty(); ++n) {
    cpu_set_t one;
    CPU_ZERO(&one);
    // Round robin over the chosen CPUs: three processes on {4,5} go to 4, 5, 4.
    CPU_SET(cpus[static_cast<std::size_t>(n) % cpus.size()], &one);
    const pid_t pid = ::fork();
    if (pid < 0) {
      // errno is read before Stop, whose kill and waitpid may change it.
      const std::string reason = std::strerror(errno);
      Stop();
      throw platform::core::IoError("cannot start a busy process: " + reason);
    }
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      // A parent that died before the prctl took effect would leave the child orphaned with no
      // death signal, so the child leaves at once.
      if (::getppid() != parent) ::_exit(0);
      ::sched_setaffinity(0, sizeof one, &one);
      // volatile keeps the spin loop from being optimized away; the child never leaves it.
      volatile unsigned long spins = 0;
      for (;;) {
        spins = spins + 1;
      }
    }
    // Set from this side too: the process is on its CPU when the
    // constructor returns, whenever the child itself gets to run.
    ::sched_setaffinity(pid, sizeof one, &one);
    pids_.push_back(pid);
  }
}

BusyLoad::~BusyLoad() { Stop(); }

void BusyLoad::Stop() {
  for (const pid_t pid : pids_) ::kill(pid, SIGKILL);
  for (const pid_t pid : pids_) {
    int status = 0;
    // Retried on EINTR so that each child is really reaped.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  pids_.clear();
}

}  // namespace tools
