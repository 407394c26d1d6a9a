/*
 * Starts, watches and stops the gateway's companion programs in the program folder, holding each
 * started Process in its own optional slot. StartUpload and StartSyncAndProxy start them;
 * StartProxy writes frpc.ini before the client runs, and ProxyWatch removes it once the client
 * reports success or ends. Pid files keep the upload's and the client's pids across runs, so
 * StartUpload and StopLeftoverProxy can recognise a copy an earlier run started. Stop, also called
 * by the destructor, ends the client and the program started last and detaches the rest.
 */
#include "gateway/companions/companion_programs.h"

#include <signal.h>

#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"
#include "platform/proc/process_control.h"
#include "platform/text/number_text.h"

namespace gateway::companions {

namespace {

constexpr std::string_view kFrpcIni = "frpc.ini";
constexpr std::string_view kProxyPidFile = "zqfrpc.pid";
constexpr std::string_view kUploadPidFile = "ZqUpload.pid";
constexpr std::string_view kProxySuccess = "start proxy success";
// Grace given to StopProgramProcess for a client an earlier run left behind.
constexpr std::chrono::milliseconds kLeftoverGrace{1000};

// The program files in the program folder (the Windows ".exe" of the
// companions is dropped on Linux).
std::string_view ProgramName(Companion companion) {
  switch (companion) {
    case Companion::kUpload:
      return "ZqUpload";
    case Companion::kSync:
      return "BaseSync";
    case Companion::kProxy:
      return "zqfrpc.bin";
  }
  // Reached only for a value outside the enum.
  return "";
}

}  // namespace

CompanionPrograms::CompanionPrograms(std::filesystem::path app_dir,
                                     CompanionConsole console)
    : app_dir_(std::move(app_dir)), console_(std::move(console)) {}

// Stop sets stopped_, so after an explicit Stop this does nothing.
CompanionPrograms::~CompanionPrograms() { Stop(); }

std::optional<platform::proc::Process>& CompanionPrograms::Slot(
    Companion companion) {
  switch (companion) {
    case Companion::kUpload:
      return upload_;
    case Companion::kSync:
      return sync_;
    case Companion::kProxy:
      break;
  }
  // kProxy, and any value outside the enum, both give proxy_.
  return proxy_;
}

std::optional<pid_t> CompanionPrograms::pid(Companion companion) const {
  // The same mapping as Slot, written out because Slot is not const.
  const std::optional<platform::proc::Process>& slot =
      companion == Companion::kUpload ? upload_
      : companion == Companion::kSync ? sync_
                                      : proxy_;
  // A slot whose Process has no positive pid counts as none.
  if (!slot || slot->pid() <= 0) return std::nullopt;
  return slot->pid();
}

int CompanionPrograms::FProxyPipe() const {
  // Returns 0, not -1, when there is no client or no pipe, so a caller's fd > 0 check means there
  // is output to wait for.
  return proxy_ && proxy_->output_fd() >= 0 ? proxy_->output_fd() : 0;
}

std::optional<std::filesystem::path> CompanionPrograms::ProgramFile(
    Companion companion) const {
  const auto path =
      platform::files::ResolvePath(app_dir_, ProgramName(companion));
  std::error_code error;
  // Only a regular file counts; a directory of that name, or a status that cannot be read, is
  // treated as absent.
  if (!path || !std::filesystem::is_regular_file(path.value(), error)) {
    return std::nullopt;
  }
  return path.value();
}

void CompanionPrograms::RemoveFile(std::string_view name) const {
  const auto path = platform::files::ResolvePath(app_dir_, name);
  std::error_code ignored;
  if (path) std::filesystem::remove(path.value(), ignored);
}

bool CompanionPrograms::RunProgram(Companion companion, bool watch_output) {
  const std::optional<std::filesystem::path> program = ProgramFile(companion);
  if (!program) return false;  // a missing program is skipped silently
  platform::proc::StartOptions options;
  options.working_dir = app_dir_;
  // Only a watched program's output is captured; the others' goes nowhere, so no unread pipe can
  // fill and stall them.
  options.capture_output = watch_output;
  options.discard_output = !watch_output;
  try {
    Slot(companion) = platform::proc::Process::Start(*program, {}, options);
  } catch (const std::exception& error) {
    console_.write_log(error.what());
    return false;
  }
  // Set only on success; Stop uses it to pick the one companion it ends.
  started_last_ = companion;
  return true;
}

std::optional<pid_t> CompanionPrograms::ReadPidFile(
    std::string_view name) const {
  const auto pid_file = platform::files::ResolvePath(app_dir_, name);
  if (!pid_file) return std::nullopt;
  std::optional<std::string> text;
  try {
    // ReadFileIfExists is given a 64-byte limit, far more than a pid needs.
    text = platform::files::ReadFileIfExists(pid_file.value(), 64);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!text) return std::nullopt;
  const int pid = platform::text::StrToIntDefault(
      text->substr(0, text->find_first_of("\r\n")), 0);
  // 0 and 1 are refused, so a blank or bad file never names init or a non-process.
  if (pid <= 1) return std::nullopt;
  return pid;
}

void CompanionPrograms::WritePidFile(std::string_view name, pid_t pid) const {
  try {
    // Replaced atomically, so a reader never sees half a pid; a failure is only logged and the
    // start goes on unrecorded.
    platform::files::WriteFileAtomically(
        app_dir_ / name, std::to_string(pid) + "\n",
        std::filesystem::perms::owner_read |
            std::filesystem::perms::owner_write);
  } catch (const std::exception& error) {
    console_.write_log(error.what());
  }
}

void CompanionPrograms::StopLeftoverProxy() {
  const std::optional<pid_t> pid = ReadPidFile(kProxyPidFile);
  const std::optional<std::filesystem::path> program =
      ProgramFile(Companion::kProxy);
  // Nothing is signalled unless there is both a pid and this folder's program; StopProgramProcess
  // receives the program path with the pid.
  if (pid && program) {
    platform::proc::StopProgramProcess(*pid, *program, kLeftoverGrace);
  }
  // The file goes in every case, so a stale pid is not tried on a later run.
  RemoveFile(kProxyPidFile);
}

void CompanionPrograms::StartUpload() {
  const std::optional<std::filesystem::path> program =
      ProgramFile(Companion::kUpload);
  if (!program) return;
  // A copy started by an earlier run of this folder's gateway still runs.
  const std::optional<pid_t> running = ReadPidFile(kUploadPidFile);
  // RunsProgram is checked against this folder's program path, so a pid reused by another program,
  // or another folder's copy, does not block a start.
  if (running && platform::proc::RunsProgram(*running, *program)) return;
  if (RunProgram(Companion::kUpload, false)) {
    WritePidFile(kUploadPidFile, upload_->pid());
  }
}

void CompanionPrograms::StartSyncAndProxy(const ProxySettings& proxy) {
  // The result is not checked: a missing BaseSync does not keep the client from starting.
  RunProgram(Companion::kSync, false);
  // The client needs a proxy number above 100: 100 starts none, 101 does.
  if (ProgramFile(Companion::kProxy) && proxy.proxy_no > 100) {
    StartProxy(proxy);
  }
}

void CompanionPrograms::StartProxy(const ProxySettings& proxy) {
  // Stored before anything can fail, so ProxyWatch has the address and port for its success
  // notice.
  proxy_settings_ = proxy;
  const auto ini = platform::files::ResolvePath(app_dir_, kFrpcIni);
  if (!ini) return;
  try {
    WriteFrpcIni(ini.value(), proxy);
  } catch (const std::exception& error) {
    console_.write_log(error.what());
    // A partly written frpc.ini, which may already hold the token, is removed.
    RemoveFile(kFrpcIni);
    return;
  }
  if (!RunProgram(Companion::kProxy, true)) {
    // The token must not stay on disk for a client that never runs.
    RemoveFile(kFrpcIni);
    return;
  }
  // The start message is awaited only when there is a pipe to read it from.
  proxy_starting_ = FProxyPipe() != 0;
  WritePidFile(kProxyPidFile, proxy_->pid());
}

void CompanionPrograms::ProxyWatch() {
  for (std::optional<platform::proc::Process>* slot : {&upload_, &sync_}) {
    if (*slot) (*slot)->IsRunning();  // an ended companion is reaped
  }
  if (!proxy_) return;
  // Output is read before the running check, so the last words of a client that has just ended
  // still reach the log.
  const std::string text = proxy_->ReadOutput();
  const bool running = proxy_->IsRunning();
  if (proxy_starting_) {
    if (text.find(kProxySuccess) != std::string::npos) {
      proxy_starting_ = false;
      // The token file goes as soon as the client reports its start.
      RemoveFile(kFrpcIni);
      const std::string address = proxy_settings_.server_address + ":" +
                                  std::to_string(proxy_settings_.remote_port());
      const std::string pipe = std::to_string(FProxyPipe());
      console_.add_notice_line("\t地址：" + address + "\t [" + pipe + "]");
      console_.write_log("地址：[" + address + "]\t" + pipe);
    } else if (!text.empty()) {
      // Before the start other output is logged as it is; after it, output is still read here but
      // dropped.
      console_.write_log(text);
    }
    if (proxy_starting_ && !running) {
      // A client that ended before its start: its configuration goes.
      proxy_starting_ = false;
      RemoveFile(kFrpcIni);
    }
  }
  // An ended client frees its slot and its pid file, so pid() and FProxyPipe report none and Stop
  // has no client to end.
  if (!running) {
    proxy_.reset();
    RemoveFile(kProxyPidFile);
  }
}

void CompanionPrograms::Stop(std::chrono::milliseconds grace) {
  // Runs once; the destructor's call after an explicit Stop returns here.
  if (stopped_) return;
  stopped_ = true;
  proxy_starting_ = false;
  if (proxy_) {
    proxy_->Terminate(grace);
    proxy_.reset();
    RemoveFile(kProxyPidFile);
  }
  // The client was handled above; an upload or sync started last is terminated and reset, so the
  // loop below does not detach it.
  if (started_last_ && *started_last_ != Companion::kProxy) {
    std::optional<platform::proc::Process>& last = Slot(*started_last_);
    if (last) last->Terminate(grace);
    last.reset();
  }
  // The other companions run on after the gateway.
  for (std::optional<platform::proc::Process>* slot : {&upload_, &sync_}) {
    // Detach lets the Process go without ending the child; the reset then drops it.
    if (*slot) (*slot)->Detach();
    slot->reset();
  }
  // Removed even when no client ran, so a file left by a start that never reported success goes
  // too.
  RemoveFile(kFrpcIni);
}

}  // namespace gateway::companions
