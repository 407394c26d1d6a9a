// The gateway ZQ as the back-end runs it: started from the program folder
// with the back-end's window on its command line, its output passed on to
// the back-end's standard error line by line (the last lines kept, to say
// why it ended), its pid in the file ZQ.pid of the program folder, and
// started again after a pause that grows with each death in a row (a run
// long enough starts the count again). A ZQ of this folder that an earlier
// back-end left behind is stopped before a new one starts. Main thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/proc/process.h"

namespace backend {

// The gateway's pid file in the program folder: its pid in decimal (the
// gateway writes it at its start; the back-end writes it too when it starts
// one).
inline constexpr std::string_view kGatewayPidFile = "ZQ.pid";

// Stops the process that ZQ.pid in `app_dir` names when it runs `program`
// (a gateway left running by a back-end that crashed holds the handheld
// port). Returns its pid when one was stopped; nullopt when none ran (a
// stale pid file, or one naming another program, is removed). Throws
// StartupError when it runs on and cannot be stopped.
std::optional<pid_t> StopLeftOverGateway(const std::filesystem::path& app_dir,
                                         const std::filesystem::path& program);

struct GatewayRestartPolicy {
  std::chrono::milliseconds first{1000};     // pause after the first death
  std::chrono::milliseconds longest{60000};  // the pause grows up to this
  std::chrono::milliseconds steady{60000};   // a run this long resets it
};

class GatewayProcess {
 public:
  using Log = std::function<void(const std::string& text)>;

  // `log` gets the lines about starts and deaths (for the run list);
  // `prepare`, when given, runs before each start (what the gateway reads at
  // its start written fresh).
  GatewayProcess(std::filesystem::path program, std::filesystem::path app_dir,
                 std::vector<std::string> args, Log log,
                 std::function<void()> prepare = {},
                 GatewayRestartPolicy policy = {});
  ~GatewayProcess();  // stops a gateway that still runs
  GatewayProcess(const GatewayProcess&) = delete;
  GatewayProcess& operator=(const GatewayProcess&) = delete;

  // Starts the gateway. Throws platform::core::IoError when it cannot.
  void Start();

  struct Ended {
    int exit_code = -1;
    std::string last_output;  // its last line of output, "" when none
  };
  // Looks after the gateway (call at least once a second): a gateway that
  // has ended is reaped and logged, and started again once its pause is
  // over. Returns how the gateway ended when it ended now.
  std::optional<Ended> Watch();

  bool running() const { return process_.has_value(); }
  std::optional<pid_t> pid() const;
  // How long until Watch has something to do (a restart is due), at most
  // `cap`.
  std::chrono::milliseconds NextWatch(std::chrono::milliseconds cap) const;

  // Waits up to `wait` for the gateway to end (it was asked by WM_CLOSE),
  // then terminates it; no restart follows.
  void Stop(std::chrono::milliseconds wait);

 private:
  class OutputRelay;
  void Launch();
  std::chrono::milliseconds Pause() const;

  std::filesystem::path program_;
  std::filesystem::path app_dir_;
  std::vector<std::string> args_;
  Log log_;
  std::function<void()> prepare_;
  GatewayRestartPolicy policy_;

  std::optional<platform::proc::Process> process_;
  std::unique_ptr<OutputRelay> relay_;
  pid_t pid_ = -1;  // of the last gateway started
  std::chrono::steady_clock::time_point started_{};
  int deaths_in_a_row_ = 0;
  std::optional<std::chrono::steady_clock::time_point> restart_at_;
  bool stopped_ = false;
};

}  // namespace backend
