/*
 * Tests the /proc lookups and StopProgramProcess on children that were started through Process and
 * then detached, so they act like programs left by an earlier run. Each test stops or kills its
 * child and then reaps it with waitpid itself.
 */
#include "platform/proc/process_control.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/proc/executable_path.h"
#include "platform/proc/proc_test_support.h"
#include "platform/proc/process.h"
#include "tests/build_tree.h"

namespace platform::proc {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::ReadUntil;

const std::filesystem::path kChild = QV_PROC_TEST_CHILD;

// A child left running as a program of an earlier run would be: its pid only.
pid_t StartLeftOver(const char* mode) {
  StartOptions options;
  options.capture_output = true;
  Process process = Process::Start(kChild, {mode}, options);
  // Waiting for "ready" ensures the child has entered its mode, and in "ignore-term" mode has
  // already ignored SIGTERM, before any test signals it.
  EXPECT_NE(ReadUntil(process, "ready").find("ready"), std::string::npos);
  const pid_t pid = process.pid();
  // After Detach the Process no longer ends or reaps the child, so the callers do that with
  // waitpid.
  process.Detach();
  return pid;
}

bool Reaped(pid_t pid) {
  int status = 0;
  // Blocks until the pid ends; true only if it was our unreaped child.
  return ::waitpid(pid, &status, 0) == pid;
}

TEST(ProcessExecutableTest, NamesTheProgramOfAProcess) {
  EXPECT_EQ(ProcessExecutable(::getpid()), ExecutablePath());
  EXPECT_FALSE(ProcessExecutable(0));
}

TEST(RunsProgramTest, TellsWhetherAProcessRunsTheProgram) {
  const pid_t child = StartLeftOver("wait");
  struct Case {
    const char* why;
    pid_t pid;
    std::filesystem::path program;
    bool runs;
  };
  const Case cases[] = {
      {"the test itself", ::getpid(), ExecutablePath(), true},
      {"the child", child, kChild, true},
      {"the child is another program than the test", child, ExecutablePath(),
       false},
      {"no process", 0, kChild, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(RunsProgram(c.pid, c.program), c.runs);
  }
  ::kill(child, SIGKILL);
  EXPECT_TRUE(Reaped(child));
  // Once reaped, the pid has no /proc entry, so RunsProgram reports false.
  EXPECT_FALSE(RunsProgram(child, kChild));
}

TEST(StopProgramProcessTest, StopsOnlyAProcessOfTheNamedProgram) {
  const pid_t pid = StartLeftOver("wait");
  // The child does not run /bin/sleep, so it must be left alone; the kill(pid, 0) check that
  // follows proves it still runs.
  EXPECT_EQ(StopProgramProcess(pid, "/bin/sleep", seconds(5)),
            StopResult::kOtherProgram);
  EXPECT_EQ(::kill(pid, 0), 0);  // left alone
  EXPECT_EQ(StopProgramProcess(pid, kChild, seconds(60)), StopResult::kStopped);
  // StopProgramProcess ends the process but does not reap it; the test does that here.
  EXPECT_TRUE(Reaped(pid));
  EXPECT_EQ(StopProgramProcess(pid, kChild, seconds(5)),
            StopResult::kNotRunning);
}

TEST(StopProgramProcessTest, KillsOneThatIgnoresTheRequestToEnd) {
  const pid_t pid = StartLeftOver("ignore-term");
  // The 200 ms grace runs out because the child ignores SIGTERM, so SIGKILL follows; the wait
  // status below shows which signal ended the child.
  EXPECT_EQ(StopProgramProcess(pid, kChild, milliseconds(200)),
            StopResult::kStopped);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

}  // namespace
}  // namespace platform::proc
