/*
 * Tests CompanionPrograms against shell scripts and copied program files in fresh temporary
 * folders, checking the children through /proc links and kill with signal 0. Folder makes and
 * removes a mkdtemp directory, Lines records what the console receives, and WatchUntil drives
 * ProxyWatch as the timer would, waiting on the client's pipe. The fake client blocks on a named
 * pipe until the test writes to it, so the state before the start message can be inspected. Any
 * child a test leaves running on purpose is ended and reaped with Reap.
 */
#include "gateway/companions/companion_programs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/atomic_file.h"
#include "tests/build_tree.h"

namespace gateway::companions {
namespace {

namespace fs = std::filesystem;

// A fake proxy client: it shows what it read, waits for the test, reports
// its start, then writes more than a pipe holds and marks that it got
// through before it waits to be stopped.
constexpr const char* kFakeProxy =
    "#!/bin/sh\n"
    "echo \"connecting to $(sed -n 's/^server_addr=//p' frpc.ini)\"\n"
    "read go < go.fifo\n"
    "echo 'login to server success'\n"
    "echo 'start proxy success'\n"
    "i=0\n"
    "while [ $i -lt 3000 ]; do\n"
    "  echo \"heartbeat $i of a client that keeps talking after its start\"\n"
    "  i=$((i+1))\n"
    "done\n"
    ": > drained\n"
    "exec sleep 100000\n";
// A companion that runs until it is stopped.
constexpr const char* kFakeCompanion = "#!/bin/sh\nexec sleep 100000\n";

class Folder {
 public:
  Folder() {
    std::string pattern =
        (fs::temp_directory_path() / "qv-comp-XXXXXX").string();
    // mkdtemp fills in the pattern's XXXXXX in place, which is why the pattern is a writable
    // string, and creates the directory for its owner only.
    path_ = ::mkdtemp(pattern.data());
  }
  // remove_all also takes the pid files, fifos and frpc.ini the runs leave.
  ~Folder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  void Program(const std::string& name, const char* script,
               fs::perms mode = fs::perms::owner_all) const {
    // The default owner_all mode makes the script executable; a mode without the x bit gives a
    // program that cannot start.
    platform::files::WriteFileAtomically(path_ / name, script, mode);
  }
  void Fifo() const {
    // The fake client's read from go.fifo blocks until the test opens it for writing.
    ASSERT_EQ(::mkfifo((path_ / "go.fifo").c_str(), 0600), 0);
  }

 private:
  fs::path path_;
};

struct Lines {
  std::vector<std::string> notices;
  std::vector<std::string> logs;
  // Both callbacks capture this, so the Lines must outlive any CompanionPrograms given its
  // console.
  CompanionConsole console() {
    return {[this](std::string_view text) { notices.emplace_back(text); },
            [this](std::string_view text) { logs.emplace_back(text); }};
  }
  // Matches a part of any logged line, not the whole line.
  bool Logged(const std::string& part) const {
    for (const std::string& line : logs) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }
};

// Store 42 gives section t42, and proxy number 123 gives remote port 10123, in the expected
// frpc.ini.
ProxySettings Proxy(int proxy_no = 123) {
  ProxySettings proxy;
  proxy.store_no = 42;
  proxy.proxy_no = proxy_no;
  proxy.server_address = "proxy.example";
  proxy.token = "Ab12Cd34";
  proxy.port_text = "7990";
  return proxy;
}

// Runs the timer's watch until `done` holds, woken by the client's output.
bool WatchUntil(CompanionPrograms& programs,
                const std::function<bool()>& done) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd watched{programs.FProxyPipe(), POLLIN, 0};
    // With a pipe it waits up to a second for output; with no client it calls ProxyWatch straight
    // away.
    if (watched.fd > 0) ::poll(&watched, 1, 1000);
    programs.ProxyWatch();
  }
  return true;
}

std::string Link(pid_t pid, const char* what) {
  std::error_code error;
  // A link that cannot be read gives an empty path, so a comparison fails instead of throwing.
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/" + what, error)
      .string();
}

// Signal 0 checks only that the pid exists; an unreaped zombie still counts, which is why a
// stopped child must also be reaped.
bool Runs(pid_t pid) { return ::kill(pid, 0) == 0; }

// Ends and reaps a child that was left running on purpose.
void Reap(pid_t pid) {
  ::kill(pid, SIGKILL);
  // waitpid reaps the killed child, so it does not remain a zombie.
  int status = 0;
  ::waitpid(pid, &status, 0);
}

TEST(CompanionProgramsTest, ProxyClientRunsIsWatchedAndStopped) {
  Folder site;
  site.Program("zqfrpc.bin", kFakeProxy);
  site.Fifo();
  Folder other;  // a second gateway's folder with its own client
  other.Program("zqfrpc.bin", kFakeProxy);
  other.Fifo();
  Lines lines;
  Lines other_lines;
  CompanionPrograms programs(site.path(), lines.console());
  CompanionPrograms other_programs(other.path(), other_lines.console());
  programs.StartSyncAndProxy(Proxy());
  // This client gets proxy number 124 and so remote port 10124.
  other_programs.StartSyncAndProxy(Proxy(124));
  ASSERT_TRUE(programs.pid(Companion::kProxy));
  const pid_t pid = *programs.pid(Companion::kProxy);
  const pid_t other_pid = *other_programs.pid(Companion::kProxy);
  EXPECT_TRUE(programs.FProxyStarting());
  // The client runs in the program folder, where it finds frpc.ini by its bare name.
  EXPECT_EQ(fs::path(Link(pid, "cwd")), fs::canonical(site.path()));

  // While the client starts its configuration is there, for its owner only.
  const fs::path ini = site.path() / "frpc.ini";
  // Keys come out in write order with CRLF line ends; server_port is fixed at 7000 by
  // WriteFrpcIni.
  EXPECT_EQ(platform::files::ReadFile(ini),
            "[common]\r\nserver_addr=proxy.example\r\nserver_port=7000\r\n"
            "privilege_token=Ab12Cd34\r\n\r\n[t42]\r\ntype=tcp\r\n"
            "local_ip=127.0.0.1\r\nlocal_port=7990\r\nremote_port=10123\r\n");
  EXPECT_EQ(fs::status(ini).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);

  // Output before the start message goes to the day log.
  ASSERT_TRUE(WatchUntil(
      programs, [&] { return lines.Logged("connecting to proxy.example"); }));
  // Output before the start message leaves the client still awaited and frpc.ini in place.
  EXPECT_TRUE(programs.FProxyStarting());
  EXPECT_TRUE(fs::exists(ini));
  // Opening the fifo for writing releases the script's read, so it prints its start lines.
  std::ofstream(site.path() / "go.fifo") << "go\n";

  ASSERT_TRUE(WatchUntil(programs, [&] { return !programs.FProxyStarting(); }));
  EXPECT_FALSE(fs::exists(ini));
  const std::string pipe = std::to_string(programs.FProxyPipe());
  ASSERT_EQ(lines.notices.size(), 1u);
  // The notice carries the address, the remote port and the pipe's descriptor number.
  EXPECT_EQ(lines.notices[0], "\t地址：proxy.example:10123\t [" + pipe + "]");
  EXPECT_EQ(lines.logs.back(), "地址：[proxy.example:10123]\t" + pipe);

  // After its start the client is still read: it never stops on a full pipe.
  const std::size_t logged = lines.logs.size();
  // The script writes 3000 heartbeat lines, more than a pipe holds, and creates drained only after
  // them, so it gets there only if ProxyWatch keeps reading.
  ASSERT_TRUE(WatchUntil(programs,
                         [&] { return fs::exists(site.path() / "drained"); }));
  // None of the heartbeat lines reached the log after the start.
  EXPECT_EQ(lines.logs.size(), logged);
  EXPECT_TRUE(Runs(pid));

  programs.Stop();
  EXPECT_FALSE(programs.pid(Companion::kProxy));
  EXPECT_FALSE(Runs(pid));  // ended and reaped, not a zombie
  // Stopping one folder's client leaves the other folder's client and its frpc.ini alone.
  EXPECT_TRUE(Runs(other_pid));
  EXPECT_TRUE(fs::exists(other.path() / "frpc.ini"));
  other_programs.Stop();
  EXPECT_FALSE(Runs(other_pid));
  EXPECT_FALSE(fs::exists(other.path() / "frpc.ini"));  // removed at stop
}

TEST(CompanionProgramsTest, StopEndsTheProgramStartedLastOnly) {
  Folder site;
  site.Program("ZqUpload", kFakeCompanion);
  site.Program("BaseSync", kFakeCompanion);
  Lines lines;
  CompanionPrograms programs(site.path(), lines.console());
  programs.StartUpload();
  // BaseSync is started after the upload, so it is the program Stop ends, and the upload is
  // detached.
  programs.StartSyncAndProxy(Proxy());  // no client in this folder
  const pid_t upload = *programs.pid(Companion::kUpload);
  const pid_t sync = *programs.pid(Companion::kSync);
  // Nobody reads a companion's output.
  EXPECT_EQ(Link(upload, "fd/1"), "/dev/null");
  EXPECT_EQ(Link(sync, "fd/2"), "/dev/null");
  EXPECT_EQ(fs::path(Link(sync, "cwd")), fs::canonical(site.path()));
  EXPECT_EQ(programs.FProxyPipe(), 0);
  EXPECT_FALSE(fs::exists(site.path() / "frpc.ini"));

  programs.Stop();
  EXPECT_FALSE(Runs(sync));
  // The upload outlives Stop, so the test must reap it itself.
  EXPECT_TRUE(Runs(upload));
  Reap(upload);
}

// One run of a gateway: its starts and its stop. Returns the pid of the
// upload it started, if it started one.
std::optional<pid_t> RunGateway(const fs::path& folder) {
  Lines lines;
  CompanionPrograms programs(folder, lines.console());
  programs.StartUpload();
  programs.StartSyncAndProxy(Proxy());
  const std::optional<pid_t> upload = programs.pid(Companion::kUpload);
  // With BaseSync in the folder, Stop ends it and leaves the upload running.
  programs.Stop();
  return upload;
}

TEST(CompanionProgramsTest, UploadRunsOnceAcrossGatewayRestarts) {
  Folder site;
  // A compiled program from the build tree, not a script, so /proc/<pid>/exe names this folder's
  // ZqUpload itself.
  fs::copy_file(QV_COMPANION_STAND_IN, site.path() / "ZqUpload");
  site.Program("BaseSync", kFakeCompanion);
  const fs::path pid_file = site.path() / "ZqUpload.pid";
  const std::optional<pid_t> kept = RunGateway(site.path());
  ASSERT_TRUE(kept);
  EXPECT_TRUE(Runs(*kept));  // the upload runs on after the gateway
  EXPECT_EQ(platform::files::ReadFile(pid_file), std::to_string(*kept) + "\n");
  // The second run finds the recorded pid running this folder's ZqUpload and starts none, so pid()
  // is empty and the file keeps the first pid.
  EXPECT_FALSE(RunGateway(site.path()));  // restarted: no second copy
  EXPECT_TRUE(Runs(*kept));
  EXPECT_EQ(platform::files::ReadFile(pid_file), std::to_string(*kept) + "\n");
  Reap(*kept);

  Folder other;  // another gateway's folder with its own copy
  fs::copy_file(QV_COMPANION_STAND_IN, other.path() / "ZqUpload");
  // A copy running from another folder, whose pid must not count as this folder's upload.
  platform::proc::Process theirs =
      platform::proc::Process::Start(other.path() / "ZqUpload", {});
  platform::proc::Process ended =
      platform::proc::Process::Start(site.path() / "ZqUpload", {});
  const pid_t ended_pid = ended.pid();
  // After Terminate, ended_pid names no running copy.
  ended.Terminate();
  struct Case {
    const char* why;
    pid_t named;
  };
  // The test's own pid runs the test binary, not ZqUpload, so it stands for a reused pid.
  const Case cases[] = {
      {"a process that has ended", ended_pid},
      {"a pid now used by another program", ::getpid()},
      {"another folder's copy", theirs.pid()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Each case writes its pid into the pid file before a fresh run.
    platform::files::WriteFileAtomically(pid_file,
                                         std::to_string(c.named) + "\n");
    const std::optional<pid_t> started = RunGateway(site.path());
    ASSERT_TRUE(started);
    EXPECT_NE(*started, c.named);
    EXPECT_EQ(platform::files::ReadFile(pid_file),
              std::to_string(*started) + "\n");
    // The new copy is recorded, and its executable is this folder's ZqUpload, not the program the
    // old pid named.
    EXPECT_EQ(fs::path(Link(*started, "exe")),
              fs::canonical(site.path() / "ZqUpload"));
    Reap(*started);
  }
  // None of the runs signalled the other folder's copy.
  EXPECT_TRUE(theirs.IsRunning());
}

TEST(CompanionProgramsTest, NoClientRunsWithoutItsNumberOrProgram) {
  struct Case {
    const char* why;
    int proxy_no;
    bool program;
  };
  // 100 is the boundary: the number must be above 100, and 101 without a program still starts
  // none.
  const Case cases[] = {
      {"proxy number 100 is not above 100", 100, true},
      {"no client program in the folder", 101, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Folder site;
    if (c.program) site.Program("zqfrpc.bin", kFakeProxy);
    Lines lines;
    CompanionPrograms programs(site.path(), lines.console());
    programs.StartSyncAndProxy(Proxy(c.proxy_no));
    EXPECT_EQ(programs.FProxyPipe(), 0);
    EXPECT_FALSE(programs.FProxyStarting());
    // No frpc.ini is written when no client starts, so the token never reaches the disk.
    EXPECT_FALSE(fs::exists(site.path() / "frpc.ini"));
  }
}

TEST(CompanionProgramsTest, FailedClientStartLeavesNoConfiguration) {
  Folder site;
  // Without the execute bit the start fails, so RunProgram logs the error and StartProxy removes
  // frpc.ini.
  site.Program("zqfrpc.bin", kFakeProxy,
               fs::perms::owner_read | fs::perms::owner_write);  // no x bit
  Lines lines;
  CompanionPrograms programs(site.path(), lines.console());
  programs.StartSyncAndProxy(Proxy());
  EXPECT_EQ(programs.FProxyPipe(), 0);
  EXPECT_FALSE(programs.FProxyStarting());
  EXPECT_FALSE(fs::exists(site.path() / "frpc.ini"));
  // The logged error names the program that failed to start.
  EXPECT_TRUE(lines.Logged("zqfrpc.bin"));
}

TEST(CompanionProgramsTest, LeftoverClientOfThisFolderOnlyIsStopped) {
  // A real program (a script's process runs the shell): the test child.
  Folder site;
  // The same binary in two folders gives two clients that differ only in their path.
  fs::copy_file(QV_PROC_TEST_CHILD, site.path() / "zqfrpc.bin");
  Folder other;
  fs::copy_file(QV_PROC_TEST_CHILD, other.path() / "zqfrpc.bin");
  platform::proc::StartOptions options;
  options.capture_output = true;
  platform::proc::Process ours = platform::proc::Process::Start(
      site.path() / "zqfrpc.bin", {"wait"}, options);
  platform::proc::Process theirs = platform::proc::Process::Start(
      other.path() / "zqfrpc.bin", {"wait"}, options);
  struct Case {
    const char* why;
    platform::proc::Process* named;
    bool stopped;
  };
  const Case cases[] = {
      {"another folder's client", &theirs, false},
      {"this folder's client left by an earlier run", &ours, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The pid file names the case's process; StopLeftoverProxy stops it only when it runs this
    // folder's zqfrpc.bin.
    platform::files::WriteFileAtomically(site.path() / "zqfrpc.pid",
                                         std::to_string(c.named->pid()) + "\n");
    Lines lines;
    CompanionPrograms programs(site.path(), lines.console());
    programs.StopLeftoverProxy();
    if (c.stopped) {
      // WaitFor sees the stopped client end within 60 seconds.
      EXPECT_TRUE(c.named->WaitFor(std::chrono::seconds(60)));
    } else {
      EXPECT_TRUE(c.named->IsRunning());
    }
    // The pid file is removed whether or not anything was stopped.
    EXPECT_FALSE(fs::exists(site.path() / "zqfrpc.pid"));
  }
  // The other folder's client survived both cases.
  EXPECT_TRUE(theirs.IsRunning());
}

}  // namespace
}  // namespace gateway::companions
