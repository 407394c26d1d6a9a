// Busy processes beside a benchmark: real processes, bound where they were
// asked to run, and gone (reaped) once the load ends.
#include "tools/busy_load.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <string>

namespace tools {
namespace {

// The CPUs `pid` may run on, as its status shows them ("0-5").
std::string AllowedCpus(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Cpus_allowed_list:", 0) == 0) {
      return line.substr(line.find_first_not_of(" \t", 18));
    }
  }
  return "";
}

TEST(BusyLoadTest, RunsOnTheOtherCpusAndIsReapedAtItsEnd) {
  cpu_set_t own;
  ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
  std::vector<pid_t> pids;
  {
    const BusyLoad load(2);
    ASSERT_EQ(load.count(), 2);
    pids = load.pids();
    for (const pid_t pid : pids) {
      SCOPED_TRACE(pid);
      EXPECT_EQ(kill(pid, 0), 0);
      // One CPU each; one outside this process's set when there is such.
      const std::string allowed = AllowedCpus(pid);
      ASSERT_FALSE(allowed.empty());
      EXPECT_EQ(allowed.find_first_of(",-"), std::string::npos) << allowed;
      const int cpu = std::stoi(allowed);
      if (load.where() != "every CPU") {
        EXPECT_FALSE(CPU_ISSET(cpu, &own));
      }
    }
  }
  for (const pid_t pid : pids) {
    SCOPED_TRACE(pid);
    // Reaped: no zombie of it is left to wait for.
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
  }
}

TEST(BusyLoadTest, NoneAskedStartsNone) {
  const BusyLoad load(0);
  EXPECT_EQ(load.count(), 0);
  EXPECT_FALSE(load.where().empty());
}

}  // namespace
}  // namespace tools
