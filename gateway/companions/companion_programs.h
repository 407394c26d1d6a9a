// The programs the gateway runs beside itself from its program folder: the
// companions "ZqUpload" and "BaseSync" (their output is discarded) and the
// reverse-proxy client "zqfrpc.bin", whose output is watched until it reports
// its start. Each is started without a shell, in the program folder, and
// stopped only by the pid this object started it with. Main thread only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "gateway/companions/frpc_ini.h"
#include "platform/proc/process.h"

namespace gateway::companions {

enum class Companion { kUpload, kSync, kProxy };

// Where the programs' notices go: the main window's lower panel and the day
// log.
struct CompanionConsole {
  std::function<void(std::string_view)> add_notice_line;
  std::function<void(std::string_view)> write_log;
};

class CompanionPrograms {
 public:
  // `app_dir` is the program folder the programs are found and run in.
  CompanionPrograms(std::filesystem::path app_dir, CompanionConsole console);
  ~CompanionPrograms();  // Stop()
  CompanionPrograms(const CompanionPrograms&) = delete;
  CompanionPrograms& operator=(const CompanionPrograms&) = delete;

  // Before the settings are read: a proxy client that an earlier run of this
  // folder left running (its pid in "zqfrpc.pid", running this folder's
  // zqfrpc.bin) is stopped. Any other process is left alone.
  void StopLeftoverProxy();
  // At the end of the window's creation: "ZqUpload" when it is there and no
  // copy of it runs yet. It outlives the gateway, so the copy a run started
  // is kept in "ZqUpload.pid" and a later run starts none while that pid
  // runs this folder's program (a dead pid, or one taken by another
  // program, does not count).
  void StartUpload();
  // When the window is shown: "BaseSync" when it is there, then, with
  // "zqfrpc.bin" there and `proxy.proxy_no` above 100, "frpc.ini" written
  // anew and the client started; a start that fails removes it again.
  void StartSyncAndProxy(const ProxySettings& proxy);
  // Every timer tick: reaps companions that have ended, and reads what the
  // client wrote without blocking. Before "start proxy success" the output
  // goes to the day log; with it "frpc.ini" is removed and the public
  // address is shown and logged; afterwards the output is read and dropped,
  // so that the client never blocks on a full pipe.
  void ProxyWatch();
  // At the end of the run: the client and the program started last are
  // asked to end (SIGTERM), killed after `grace` (SIGKILL) and reaped; the
  // other companions keep running. "frpc.ini" is removed.
  void Stop(std::chrono::milliseconds grace = std::chrono::seconds(1));

  // `FProxyPipe`: the read end of the client's output, 0 when not started.
  int FProxyPipe() const;
  // `FProxyStarting`: the client's start message is awaited.
  bool FProxyStarting() const { return proxy_starting_; }
  // The pid of a companion that this object started and still holds.
  std::optional<pid_t> pid(Companion companion) const;

 private:
  std::optional<platform::proc::Process>& Slot(Companion companion);
  std::optional<std::filesystem::path> ProgramFile(Companion companion) const;
  // `RunProgram`: false when the program cannot be started.
  bool RunProgram(Companion companion, bool watch_output);
  void StartProxy(const ProxySettings& proxy);
  void RemoveFile(std::string_view name) const;
  // A pid file of the program folder: the pid, nullopt when the file is
  // missing, unreadable or names no pid above 1.
  std::optional<pid_t> ReadPidFile(std::string_view name) const;
  // Written atomically for the owner only; a failure goes to the day log.
  void WritePidFile(std::string_view name, pid_t pid) const;

  std::filesystem::path app_dir_;
  CompanionConsole console_;
  std::optional<platform::proc::Process> upload_;
  std::optional<platform::proc::Process> sync_;
  std::optional<platform::proc::Process> proxy_;
  // `StartedProcess`: the program started last.
  std::optional<Companion> started_last_;
  bool proxy_starting_ = false;
  ProxySettings proxy_settings_;
  bool stopped_ = false;
};

}  // namespace gateway::companions
