// TfrmZQMain: the gateway's main window as a model (no Qt). It takes the
// command line, creates the folders, the engine and the servers, runs the
// one-second timer (heartbeat, online-order drop, fatal-error stop), handles
// WM_GATE and WM_CLOSE, and writes the day log. Its events run on the main
// thread, which runs `Run`; the console and log methods may be called from
// any thread.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "gate/gate_messages.h"
#include "gateway/server/gate_exchange.h"
#include "gateway/server/request_cycle.h"
#include "gateway/server/server_console.h"
#include "platform/core/mutex.h"
#include "platform/core/thread_annotations.h"
#include "platform/files/log_throttle.h"
#include "platform/text/gbk_text.h"

namespace gateway::companions {
class CompanionPrograms;
}
namespace gateway::data {
class TMobileMgr;
}
namespace gateway::protocol {
class TPDAClient;
}
namespace platform::files {
class DayLogKeeper;
class IniFile;
}  // namespace platform::files
namespace platform::msg {
class Window;
struct Message;
}  // namespace platform::msg

namespace gateway::server {

class BackendWatch;
class ClientList;
class HandheldServer;
class UdpRelay;

// WM_HEARTBEAT: WParam is the gateway's process id.
using gate::kWmHeartbeat;

// The program's four-part version, in the banner (--version names the
// build: platform/proc/build_version.h).
inline constexpr std::string_view kZqVersion = "1.0.0.0";

// The values the main block reads before the window exists.
struct ZqProgramValues {
  std::int64_t store_no = 0;  // [KESTRIM] USERID
  bool old_version = false;   // [KESTRIM] OldVersion
  bool tablet_mode = false;   // [KESTRIM] TabletMode
  int max_devices = 1000;     // [KESTRIM] MaxDevices
  // [KESTRIM] IdleSeconds: a handheld connection without a request for this
  // long is closed.
  std::chrono::seconds idle_timeout{300};
  // [KESTRIM] MaxRequestBytes: the largest request a handheld may send.
  std::size_t max_request_bytes = std::size_t{1} << 20;
  // [KESTRIM] MaxUnfinishedBytes: the memory all handheld connections may
  // hold for requests not yet whole.
  std::size_t max_unfinished_bytes = std::size_t{32} << 20;
  // The process that started the gateway (its back-end); the gateway ends
  // when it is gone. 0: none.
  pid_t parent_pid = 0;
  // QV_ZQ_PORT: the handheld port instead of 7990/7992 (test runs; 0 = free).
  std::optional<std::uint16_t> port_override;
  // [KESTRIM] LogKeepDays: day logs older than this are removed.
  int log_keep_days = 90;
  // Settings read as their defaults because they were out of range, for
  // the day log.
  std::vector<std::string> setting_notices;
};

// What a view shows.
struct ZqMainState {
  std::string caption;
  std::string time_text;                 // lbTime
  std::vector<std::string> upper_lines;  // Memo1
  std::vector<std::string> lower_lines;  // Memo2
  struct Row {
    std::string address_text;
    std::string state;
  };
  std::vector<Row> client_rows;  // lvClient
};

class TfrmZQMain final : public ServerConsole, public GateLog {
 public:
  // `window` is this program's window; the registries are the main and the
  // relay device registry. All must outlive the form. `args` are the
  // command-line arguments without the program name.
  TfrmZQMain(platform::msg::Window& window, gateway::data::TMobileMgr& devices,
             gateway::data::TMobileMgr& relay_devices, ZqProgramValues values,
             std::vector<std::string> args);
  TfrmZQMain(const TfrmZQMain&) = delete;
  TfrmZQMain& operator=(const TfrmZQMain&) = delete;
  ~TfrmZQMain() override;  // FormDestroy

  // Window events (main thread).
  void FormCreate();
  void FormShow();
  void TimerPingTimer();
  void WMClose();
  void WMGate(const platform::msg::Message& message);

  // The message loop: messages, the timer and the stop, until the program
  // terminates. Returns the exit code.
  int Run();
  // Any thread: stop as a WM_CLOSE does (a signal, a view's exit).
  void RequestClose();
  bool terminated() const { return terminated_.load(); }

  // `TfrmZQMain.HandleRequest`, on a connection thread.
  RequestResult HandleRequest(std::string_view request_text,
                              std::string_view address,
                              std::string_view place = {});

  // `TfrmZQMain.DayLogName`: AppDir + "log\KESTRIM" + yyyymmdd + ".log".
  std::string DayLogName() const;
  // Appends the text and CR LF to the day log under the log lock.
  void WriteLog(std::string_view text) override;
  // In debug mode: CR LF, caption, CR LF and the (masked) lines.
  void WriteDebug(std::string_view caption, const GateLines& lines) override;
  // An answer-ready message a waiting request received itself: its line,
  // as WMGate writes it (any thread).
  void BackendMessage(const platform::msg::Message& message) override;

  // ServerConsole.
  void AddRequestLine(std::string_view text) override;
  void AddNoticeLine(std::string_view text) override;
  int AddClientRow(std::string_view address_text,
                   std::string_view state) override;
  void SetClientRowState(int row, std::string_view state) override;

  ZqMainState state() const;
  std::uint32_t FWatchWnd() const { return watch_wnd_; }
  std::uint32_t FBackendWnd() const { return backend_wnd_; }
  const std::string& FUdpHost() const { return udp_host_; }
  const std::string& FPortText() const { return port_text_; }
  // The bound handheld port once FormShow ran (0 before or on failure).
  std::uint16_t handheld_port() const;
  gateway::protocol::TPDAClient& FClient() { return *engine_; }
  // The request lock of the connection list (after FormCreate), under which
  // views change what the handheld requests use.
  platform::core::Mutex& request_lock();
  const ZqProgramValues& values() const { return values_; }

 private:
  // The steps of FormCreate, in its order.
  void CreateFolders();
  void ReadCommandLine();
  void ReadTitleAndModes(const platform::files::IniFile& ini);
  void CreateEngine(const platform::files::IniFile& ini);
  void EraseCodePaySection(platform::files::IniFile& ini);
  void MoveProxySettings(platform::files::IniFile& ini);
  void ProtectSecretSettings(platform::files::IniFile& ini);
  void CreateGateExchange();
  void StartTimer();
  void ShowBanner();
  // The settings read as their defaults and an unreadable device registry,
  // on the panel and in the day log; later loads of the registry say so too.
  void ShowStartProblems();
  // Day logs past [KESTRIM] LogKeepDays go, at start and each new day.
  void TidyDayLogs();
  void LoadRelayRegistry();
  void StartUdpRelay();
  // The steps of FormShow.
  void RewriteTabletSkins(const platform::files::IniFile& ini);
  void StartHandheldServer();
  void ListAddresses();

  // Appends `text` to the day log, each of its lines after the full date
  // and time; no lock of LogLock's kind.
  void AppendDayLog(std::string_view text);
  void AppendDayLog(const platform::text::GbkText& text);
  // The day log's file in AppDir, resolved once for each day's name rather
  // than for every line (and shared, not copied, by the lines).
  std::shared_ptr<const std::filesystem::path> DayLogPath();
  // The heartbeat's look at the back-end; false when the gateway ends.
  bool WatchBackend(std::chrono::steady_clock::time_point now);
  void Stop();
  void StartOnlineOrderDrop();
  void OnlineOrderDrop();
  // The close step of the handheld code payments left waiting, on a thread
  // of its own at the start and once a minute.
  void StartWaitingPaymentsClose();
  static std::string MessageLine(const platform::msg::Message& message);
  // The held day-log lines, written now.
  void WriteHeldLogLines();
  std::string Banner() const;

  platform::msg::Window& window_;
  gateway::data::TMobileMgr& devices_;
  gateway::data::TMobileMgr& relay_devices_;
  ZqProgramValues values_;
  std::vector<std::string> args_;

  std::uint32_t watch_wnd_ = 0;     // FWatchWnd
  std::uint32_t backend_wnd_ = 0;   // FBackendWnd
  std::string udp_host_;            // FUdpHost
  std::string port_text_ = "7990";  // FPortText
  bool debug_ = false;              // FDebug
  bool self_test_ = false;          // FSelfTest
  std::string caption_;

  platform::core::Mutex log_lock_;  // LogLock
  // Day-log lines that wait for the next one (BackendMessage).
  std::string held_log_lines_ QV_GUARDED_BY(log_lock_);
  // A day log that cannot be written (a full disk) gets one line of a kind
  // per minute, with the count of those held back.
  platform::files::LogThrottle day_log_throttle_;
  platform::core::Mutex day_log_lock_;
  std::string day_log_relative_ QV_GUARDED_BY(day_log_lock_);
  std::shared_ptr<const std::filesystem::path> day_log_path_
      QV_GUARDED_BY(day_log_lock_);
  mutable platform::core::Mutex console_lock_;
  std::deque<std::string> upper_lines_ QV_GUARDED_BY(console_lock_);
  std::deque<std::string> lower_lines_ QV_GUARDED_BY(console_lock_);
  std::vector<ZqMainState::Row> client_rows_ QV_GUARDED_BY(console_lock_);
  std::string time_text_ QV_GUARDED_BY(console_lock_);

  std::unique_ptr<gateway::protocol::TPDAClient> engine_;  // FClient
  std::unique_ptr<ClientList> clients_;                    // ClientList
  std::unique_ptr<GateExchange> gate_;
  std::unique_ptr<RequestCycle> cycle_;
  std::unique_ptr<UdpRelay> relay_;
  std::unique_ptr<HandheldServer> handheld_;
  std::unique_ptr<BackendWatch> watch_;
  // ZqUpload, BaseSync and the reverse-proxy client.
  std::unique_ptr<gateway::companions::CompanionPrograms> companions_;
  std::unique_ptr<platform::files::DayLogKeeper> log_keeper_;
  bool backend_answering_ = true;  // as last logged
  // The back-end's process as an answer a request received itself named it,
  // for the watch at the next heartbeat; 0: none since.
  std::atomic<pid_t> heard_pid_{0};
  std::uint64_t trimmed_after_ = 0;  // ended connections at the last trim

  bool timer_enabled_ = false;
  std::chrono::steady_clock::time_point next_tick_;
  std::optional<std::chrono::steady_clock::time_point> stop_started_;
  bool stop_logged_ = false;
  std::atomic<bool> close_requested_{false};
  std::atomic<bool> terminated_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> drop_running_{false};
  std::thread drop_thread_;
  int ticks_to_close_ = 0;  // timer ticks until the next close step
  std::atomic<bool> close_running_{false};
  std::thread close_thread_;
};

}  // namespace gateway::server
