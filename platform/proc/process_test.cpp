/*
 * Tests Process with the helper child program, using one mode for each behaviour: exit codes,
 * captured output, working folder, start failure, termination with and without a grace, ownership
 * on destruction, detaching, and moving. ReadUntil waits for a marker the child prints, so signals
 * are sent only after the child has reached its mode.
 */
#include "platform/proc/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>

#include "platform/core/error.h"
#include "platform/proc/executable_path.h"
#include "platform/proc/proc_test_support.h"
#include "tests/build_tree.h"

namespace platform::proc {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::ReadUntil;
using testing::ScratchFolder;

const std::filesystem::path kChild = QV_PROC_TEST_CHILD;

// Both streams go into one pipe, which lets ReadUntil see the child's markers.
StartOptions Captured() {
  StartOptions options;
  options.capture_output = true;
  return options;
}

// Whether `pid` is still a child of ours waiting to be reaped.
bool IsUnreapedChild(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) >= 0;  // ECHILD once reaped
}

TEST(ProcessTest, ReportsTheExitCode) {
  Process process = Process::Start(kChild, {"exit", "7"});
  EXPECT_GT(process.pid(), 0);
  // "exit 7" makes the child return 7, which WaitFor reports once it has reaped the child.
  EXPECT_EQ(process.WaitFor(seconds(60)), 7);
  EXPECT_FALSE(process.IsRunning());
  EXPECT_EQ(process.exit_code(), 7);
}

TEST(ProcessTest, CapturesBothOutputStreams) {
  Process process = Process::Start(kChild, {"print"}, Captured());
  // The child flushes "out" before it writes "err", so reading up to "err\n" gets both lines.
  const std::string output = ReadUntil(process, "err\n");
  EXPECT_NE(output.find("out\n"), std::string::npos) << output;
  EXPECT_NE(output.find("err\n"), std::string::npos) << output;
  EXPECT_EQ(process.WaitFor(seconds(60)), 0);
}

TEST(ProcessTest, RunsInTheGivenFolder) {
  ScratchFolder folder;
  StartOptions options = Captured();
  options.working_dir = folder.path();
  Process process = Process::Start(kChild, {"cwd"}, options);
  const std::string output = ReadUntil(process, "\n");
  // The trailing newline is cut off, and the expected path is canonical because the child's
  // current_path resolves any links in the scratch folder path.
  EXPECT_EQ(std::filesystem::path(output.substr(0, output.size() - 1)),
            std::filesystem::canonical(folder.path()));
}

TEST(ProcessTest, MissingProgramIsRefused) {
  try {
    Process::Start("/nonexistent/ZqUpload", {});
    FAIL() << "started a missing program";
  } catch (const core::IoError& error) {
    // The error text must name the program that could not be started.
    EXPECT_NE(std::string(error.what()).find("/nonexistent/ZqUpload"),
              std::string::npos);
  }
}

TEST(ProcessTest, TerminateStopsAndReapsTheChild) {
  Process process = Process::Start(kChild, {"wait"}, Captured());
  ASSERT_NE(ReadUntil(process, "ready").find("ready"), std::string::npos);
  const pid_t pid = process.pid();
  EXPECT_TRUE(process.IsRunning());
  // A zero timeout returns nullopt at once while the child runs.
  EXPECT_FALSE(process.WaitFor(milliseconds(0)));
  process.Terminate();
  // With the default grace, SIGTERM ends the child, so the status is 128 + SIGTERM.
  EXPECT_EQ(process.exit_code(), 128 + SIGTERM);
  EXPECT_FALSE(IsUnreapedChild(pid));
  // The child is already reaped, so this call returns without signalling.
  process.Terminate();  // a second stop does nothing
}

TEST(ProcessTest, TerminateKillsAChildThatIgnoresTheRequest) {
  Process process = Process::Start(kChild, {"ignore-term"}, Captured());
  ASSERT_NE(ReadUntil(process, "ready").find("ready"), std::string::npos);
  // The child ignores SIGTERM, so after 100 ms it is killed and the status is 128 + SIGKILL.
  process.Terminate(milliseconds(100));
  EXPECT_EQ(process.exit_code(), 128 + SIGKILL);
}

TEST(ProcessTest, DestructorStopsItsOwnChildOnly) {
  Process other = Process::Start(kChild, {"wait"}, Captured());
  pid_t pid = -1;
  {
    Process process = Process::Start(kChild, {"wait"}, Captured());
    ASSERT_NE(ReadUntil(process, "ready").find("ready"), std::string::npos);
    pid = process.pid();
  }
  // The destructor ended and reaped only its own child; the other child, started earlier, still
  // runs.
  EXPECT_FALSE(IsUnreapedChild(pid));
  EXPECT_TRUE(other.IsRunning());
}

TEST(ProcessTest, DetachedChildKeepsRunning) {
  pid_t pid = -1;
  {
    Process process = Process::Start(kChild, {"wait"}, Captured());
    ASSERT_NE(ReadUntil(process, "ready").find("ready"), std::string::npos);
    pid = process.pid();
    process.Detach();
  }
  int status = 0;
  // WNOHANG returns 0 for a child that still runs. Nothing owns the child now, so the test kills
  // and reaps it.
  EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0);  // still running
  ::kill(pid, SIGKILL);
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
}

TEST(ProcessTest, MovedProcessKeepsTheChild) {
  Process first = Process::Start(kChild, {"exit", "3"});
  Process second = std::move(first);
  // The moved-to object waits for and reports the child that the first object started.
  EXPECT_EQ(second.WaitFor(seconds(60)), 3);
}

TEST(ExecutablePathTest, IsTheRunningTestProgram) {
  const std::filesystem::path path = ExecutablePath();
  EXPECT_TRUE(path.is_absolute());
  // The name of the test binary as the build produces it.
  EXPECT_EQ(path.filename(), "platform_proc_test");
}

}  // namespace
}  // namespace platform::proc
