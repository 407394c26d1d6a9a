#include "backend/service/hand_set_main.h"

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/commands/bill_queries.h"
#include "backend/commands/checkout_commands.h"
#include "backend/commands/echo_commands.h"
#include "backend/commands/login_commands.h"
#include "backend/commands/order_dishes.h"
#include "backend/commands/table_commands.h"
#include "backend/gate/gate_dispatch.h"
#include "backend/gate/gate_files.h"
#include "backend/gate/handler_services.h"
#include "backend/gate/request_identity.h"
#include "backend/print/bill_query_ticket.h"
#include "backend/print/kitchen_outbox.h"
#include "backend/service/gateway_process.h"
#include "backend/service/hand_set_form.h"
#include "backend/service/hand_set_list.h"
#include "backend/service/hand_set_screen.h"
#include "backend/service/hand_set_settings.h"
#include "backend/service/request_log.h"
#include "backend/service/run_list.h"
#include "backend/service/scan_trade_command.h"
#include "backend/service/server_data.h"
#include "backend/service/server_time.h"
#include "backend/service/service_log.h"
#include "backend/service/socket_notify.h"
#include "backend/service/startup_error.h"
#include "backend/tables/base_tables.h"
#include "backoffice/common/data/module_settings.h"
#include "backoffice/common/data/scan_trades.h"
#include "gate/gate_messages.h"
#include "gate/used_numbers.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"
#include "platform/files/ini_file.h"
#include "platform/files/site_settings.h"
#include "platform/msg/window.h"
#include "platform/print/raw_printer.h"
#include "platform/print/site_printers.h"
#include "platform/proc/command_line.h"
#include "platform/proc/single_instance.h"
#include "platform/secret/secret_box.h"

namespace backend {

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// The name of the instance lock, kept from the named mutex of the original.
constexpr std::string_view kInstanceLock =
    "8AF0217B-FD7F-F638-A78F-E08C91700A99.lock";
// How long the gateway may take to end after WM_CLOSE before it is stopped.
constexpr auto kGatewayCloseWait = 10s;
// The pauses between the attempts to reach the database at the start.
constexpr auto kFirstDatabaseRetry = 1s;
constexpr auto kLongestDatabaseRetry = 30s;
// The loop looks after the gateway and the clock of its retries this often.
constexpr auto kTick = 1000ms;
constexpr std::string_view kSystem = "系统";

constexpr const char* kUsage =
    "usage: QvHandSet [GATEWAY-WINDOW]\n"
    "       QvHandSet --scan-trades [--ask]\n"
    "       QvHandSet --release-scan TRADE_NO EMP_ID REASON  (password on "
    "stdin)\n"
    "       QvHandSet --mark-scan TRADE_NO refunded|booked EMP_ID REASON  "
    "(password\n"
    "                 on stdin)\n"
    "       QvHandSet --start-step [FOLDER]\n"
    "       QvHandSet --help | -h | --version | -V\n"
    "\n"
    "The handheld back-end service (手持服务). Without an argument it starts\n"
    "the gateway (ZqName of SystemSet/handSet.ini, ZQ by default) from its "
    "own\n"
    "program folder and answers its gate requests; with one it serves the\n"
    "running gateway of that window handle (0: wait for one to announce\n"
    "itself). The settings are SystemSet/handSet.ini, section [HandSetInfo]\n"
    "(ConnString names the database); the day log is "
    "log/QvHandSetYYYYMMDD.log.\n"
    "SIGTERM, SIGINT and SIGHUP end the service and its gateway. One copy\n"
    "runs per program folder (its lock file there:\n"
    "8AF0217B-FD7F-F638-A78F-E08C91700A99.lock).\n"
    "--scan-trades lists the checkout's scan charges of unknown outcome "
    "(their\n"
    "bills are held) and those released by hand, with what the platform said\n"
    "after the release (--ask: the platform is asked first). --release-scan\n"
    "releases a charge whose platform never answers, for an operator with the\n"
    "right SMSF (index 0) of H_S_Privilege, giving a reason; the platform is\n"
    "asked once first. A released charge the platform reports paid later, or\n"
    "one whose bill was settled another way, waits for a person (named in the\n"
    "run list at each start and once a day): --mark-scan records that it was\n"
    "refunded or booked, by an operator with the right SMSF, with a reason.\n"
    "--start-step runs the start step on the database of this folder's\n"
    "handSet.ini: the tables this build adds, and the scan charges of unknown\n"
    "outcome an earlier checkout kept in FOLDER/OptFile/ScanPay.ini (this\n"
    "folder by default; a counter's program folder), taken in under FOLDER's\n"
    "counter (its SystemSet/handSet.ini ComputerName, else this computer's).\n"
    "Exit status: 0 after a stop, 1 when it cannot start (one line names the\n"
    "cause), 2 for a wrong command line; for --scan-trades, --release-scan,\n"
    "--mark-scan and --start-step 0 done, 1 refused or failed (one line says\n"
    "why).\n";

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);  // a closed terminal ends it as SIGTERM does
  return signals;
}

// Waits the start-up pause; false when a stop signal came meanwhile.
bool StartWait(int seconds, const sigset_t& stop) {
  if (seconds <= 0) return true;
  const auto end = SteadyClock::now() + std::chrono::seconds(seconds);
  for (;;) {
    const auto left = end - SteadyClock::now();
    if (left <= 0s) return true;
    const auto nanos =
        std::chrono::duration_cast<std::chrono::nanoseconds>(left);
    timespec wait{static_cast<time_t>(nanos.count() / 1000000000),
                  static_cast<long>(nanos.count() % 1000000000)};
    if (sigtimedwait(&stop, nullptr, &wait) > 0) return false;
    if (errno == EAGAIN) return true;
  }
}

// The gateway's window of the command line: 0 for none; nullopt for a text
// that is no window handle (not a whole number, or a value no window has).
std::optional<platform::msg::WindowHandle> PartnerArgument(
    std::string_view text) {
  long long value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  if (value == 0) return platform::msg::WindowHandle{0};
  if (!gate::IsWindowHandleValue(value)) return std::nullopt;
  return static_cast<platform::msg::WindowHandle>(value);
}

// The program folder must take the files the service writes there (TXT,
// log, the gate files): a folder it cannot write is said at once.
void CheckProgramFolderWritable(const std::filesystem::path& app_dir) {
  std::string probe =
      platform::files::TemporaryFileFor(app_dir / "qv-write-test", "XXXXXX")
          .string();
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) {
    const std::string reason = std::strerror(errno);
    throw StartupError(
        "程序目录 " + app_dir.string() + " 不可写",
        "the program folder " + app_dir.string() + " is not writable", reason);
  }
  ::close(fd);
  ::unlink(probe.c_str());
}

// The single-instance lock in the program folder, held for the life of the
// process: a second copy on the folder is refused whoever starts it (another
// user, another message folder), before it touches anything of the first.
platform::proc::SingleInstance HoldInstanceLock(
    const std::filesystem::path& app_dir) {
  const std::string lock = (app_dir / kInstanceLock).string();
  std::optional<platform::proc::SingleInstance> instance;
  try {
    instance = platform::proc::SingleInstance::Acquire(app_dir, kInstanceLock);
  } catch (const std::exception& error) {
    throw StartupError("锁文件 " + lock + " 无法打开",
                       "the lock file " + lock + " cannot be opened",
                       error.what());
  }
  if (!instance) {
    const std::string pid =
        platform::proc::SingleInstance::HolderPid(app_dir, kInstanceLock);
    const std::string held = pid.empty() ? "" : ", 进程 " + pid;
    const std::string held_by = pid.empty() ? "" : ", pid " + pid;
    throw StartupError("手持服务已在运行 (锁文件 " + lock + held + ")",
                       "QvHandSet runs already in this folder (lock file " +
                           lock + held_by + ")");
  }
  return std::move(*instance);
}

// What a program killed earlier left: the temporaries of its atomic writes
// (in SystemSet, TXT and OptFile also those of older versions, whose names
// carry no pid: no program of this version makes such a name) and the names
// of windows nobody receives on. A live program's files are never touched.
// Returns a run-list line, "" when nothing was left.
std::string RemoveLeftovers(const std::filesystem::path& app_dir) {
  using platform::files::StaleTemporaries;
  const std::vector<std::string> files =
      platform::files::RemoveStaleTemporariesIn(
          app_dir, {{"", StaleTemporaries::kOfEndedProcesses},  // ZQ.pid
                    {"SystemSet", StaleTemporaries::kAlsoUnmarked},
                    {"TXT", StaleTemporaries::kAlsoUnmarked},
                    {"OptFile", StaleTemporaries::kAlsoUnmarked}});
  const std::size_t windows = platform::msg::RemoveDeadWindows();
  if (files.empty() && windows == 0) return "";
  std::string names;
  for (const std::string& file : files) {
    names += (names.empty() ? "" : ", ") + file;
  }
  const std::string file_count = std::to_string(files.size());
  const std::string window_count = std::to_string(windows);
  return "已删除上次运行留下的临时文件 " + file_count + " 个, 窗口 " +
         window_count +
         " 个 / removed what an earlier run left: " + file_count +
         " temporary files" + (names.empty() ? "" : " (" + names + ")") + ", " +
         window_count + " window names";
}

// The outbox's reports, handed from the printing thread to the main loop
// (which owns the run list and the request log); the event descriptor wakes
// the loop.
class KitchenEventQueue {
 public:
  KitchenEventQueue() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ < 0) {
      throw platform::core::IoError(std::string("eventfd: ") +
                                    std::strerror(errno));
    }
  }
  ~KitchenEventQueue() { ::close(fd_); }
  KitchenEventQueue(const KitchenEventQueue&) = delete;
  KitchenEventQueue& operator=(const KitchenEventQueue&) = delete;

  int fd() const { return fd_; }

  void Push(const KitchenPrintEvent& event) {
    {
      const std::lock_guard lock(mutex_);
      events_.push_back(event);
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
  }

  std::vector<KitchenPrintEvent> Take() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = ::read(fd_, &count, sizeof count);
    const std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }

 private:
  int fd_;
  std::mutex mutex_;
  std::vector<KitchenPrintEvent> events_;
};

// Everything the running service holds, in the order it is made (and
// unmade in reverse).
class Service {
 public:
  Service(const std::filesystem::path& app_dir, HandSetSettings& settings,
          ServiceLog& log, BillLibraries& libraries,
          platform::msg::Window& window)
      : app_dir_(app_dir),
        settings_(settings),
        run_list_(platform::core::SystemClock::Instance()),
        printer_(platform::print::LoadSitePrinterMap(app_dir)),
        handler_services_{data_,
                          hand_sets_,
                          run_list_,
                          request_log_,
                          server_time_,
                          printer_,
                          [this] { PrintKitchenJobs(); }},
        checkout_services_{handler_services_, libraries},
        form_(HandSetServices{window,
                              commands_,
                              run_list_,
                              request_log_,
                              server_time_,
                              app_dir,
                              [this] {
                                socket_notifier_.Notify(data_.FSocketHost,
                                                        data_.FSocketPort);
                              },
                              {}}) {
    run_list_.SetSink([&log](const RunRow& row) { log.RunRow(row); });
    request_log_.SetSink(
        [&log](std::string_view entry) { log.Request(entry); });
    data_.computer_name = backoffice::common::GetLocalComputerName();
    data_.pool = std::make_shared<platform::db::ConnectionPool>(4);
    RegisterEchoCommands(commands_);
    RegisterLoginCommands(commands_, handler_services_);
    RegisterOrderCommands(commands_, handler_services_);
    RegisterBillQueryCommands(commands_, handler_services_,
                              platform::core::SystemClock::Instance());
    RegisterBillQueryTicket(commands_, handler_services_);
    RegisterCheckoutCommands(commands_, checkout_services_);
    RegisterTableCommands(commands_, handler_services_);
    if (!settings.PsdNotice.empty()) {
      run_list_.AddRunInfo(kSystem, settings.PsdNotice);
    }
    if (!settings.TwoWayNotice.empty()) {
      run_list_.AddRunInfo(kSystem, settings.TwoWayNotice);
    }
  }

  ~Service() {
    worker_.reset();  // before the outbox it prints from
    outbox_.reset();
  }

  TfrmHandSet& form() { return form_; }
  RunList& run_list() { return run_list_; }
  RequestLog& request_log() { return request_log_; }
  const HandSetList& hand_sets() const { return hand_sets_; }
  int kitchen_events_fd() const { return kitchen_events_.fd(); }
  bool loaded() const { return loaded_; }

  // `InitServerData` and `LoadCounterPrinters`; once they are done the
  // stored kitchen tickets are printed. A database that does not answer is
  // tried again later (LoadWhenDue).
  void Load() {
    const AddRunInfoFn add_run_info = [this](std::string_view source,
                                             std::string_view text) {
      run_list_.AddRunInfo(source, text);
    };
    loaded_ = InitServerData(
        app_dir_,
        StartUp{settings_, run_list_, hand_sets_, server_time_,
                [&](platform::db::Connection& conn, ServerData& loaded) {
                  loaded.cancel_reasons = RefreshBaseTablesAtStart(
                      conn, loaded.FConnString, settings_.AutoUpdateDishs,
                      {loaded.id_lengths.DishTypeLen, settings_.ShowVipPrice},
                      add_run_info, server_time_.RunText());
                }},
        data_);
    if (!loaded_) {
      ++load_failures_;
      auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(
          kFirstDatabaseRetry);
      for (int n = 1; n < load_failures_ && pause < kLongestDatabaseRetry;
           ++n) {
        pause *= 2;
      }
      pause = std::min<std::chrono::milliseconds>(pause, kLongestDatabaseRetry);
      next_load_ = SteadyClock::now() + pause;
      run_list_.AddRunInfo(
          kSystem, "数据库未连接, " + std::to_string(pause.count() / 1000) +
                       " 秒后重试 / the database does not answer; trying "
                       "again in " +
                       std::to_string(pause.count() / 1000) + " s");
      return;
    }
    if (load_failures_ > 0) {
      run_list_.AddRunInfo(kSystem,
                           "数据库已连接,启动数据已载入 / the database "
                           "answers; the start-up data is loaded");
    }
    try {
      LoadCounterPrinters(data_);
    } catch (const std::exception& error) {
      run_list_.AddRunInfo(kSystem, error.what());
    }
    outbox_ = std::make_unique<KitchenOutbox>(
        [this] { return OpenBackendConnection(data_); }, data_.computer_name,
        printer_,
        [this](const KitchenPrintEvent& event) {
          kitchen_events_.Push(event);
        });
    worker_ = std::make_unique<KitchenPrintWorker>(*outbox_);
  }

  // What every handset's requests used, for the gateway that starts now
  // (gate/used_numbers.h): a handheld that goes on without a login after its
  // registry lost its counts is given no number booked already. Without the
  // database, or when it fails, the file of an earlier start stays: lower
  // numbers, but still used ones.
  void WriteUsedNumbers() {
    if (!loaded_) return;
    try {
      platform::db::Connection conn = OpenBackendConnection(data_);
      gate::SaveUsedNumbers(
          app_dir_, RecordedNumbersOfHandSets(conn, conn.ServerClock()));
    } catch (const std::exception& error) {
      run_list_.AddRunInfo(kSystem,
                           std::string("手持设备已用单号未能写出 / the numbers "
                                       "the handsets used were not written: ") +
                               error.what());
    }
  }

  // 菜品更新: the base-data tables written anew from the database.
  void UpdateDishes() {
    const AddRunInfoFn add_run_info = [this](std::string_view source,
                                             std::string_view text) {
      run_list_.AddRunInfo(source, text);
    };
    try {
      platform::db::Connection conn = OpenBackendConnection(data_);
      if (auto reasons = RefreshBaseTablesFromMenu(
              conn, data_.FConnString,
              {data_.id_lengths.DishTypeLen, settings_.ShowVipPrice},
              add_run_info, server_time_.RunText())) {
        data_.cancel_reasons = std::move(*reasons);
      }
    } catch (const std::exception& error) {
      run_list_.AddRunInfo(kSystem, error.what());
    }
  }

  void LoadWhenDue() {
    if (!loaded_ && SteadyClock::now() >= next_load_) Load();
  }

  // The checkout's scan charges that wait for a person (a late "paid", a
  // bill settled another way), each named in the run list at the start
  // (InitServerData) and then once a day, until someone marks it refunded
  // or booked (--mark-scan).
  void NameWaitingScansWhenDue() {
    if (!loaded_) return;
    if (next_waiting_scans_ == SteadyClock::time_point{}) {
      next_waiting_scans_ = SteadyClock::now() + kWaitingScansEvery;
    }
    if (SteadyClock::now() < next_waiting_scans_) return;
    next_waiting_scans_ = SteadyClock::now() + kWaitingScansEvery;
    try {
      platform::db::Connection conn = OpenBackendConnection(data_);
      for (const backoffice::common::ScanRelease& release :
           backoffice::common::ListWaitingScanReleases(conn)) {
        run_list_.AddRunInfo(
            kSystem, backoffice::common::WaitingScanReleaseText(release));
      }
    } catch (const std::exception& error) {
      run_list_.AddRunInfo(kSystem, error.what());
    }
  }

  // How long the loop may sleep before a load attempt is due, at most `cap`.
  std::chrono::milliseconds NextLoad(std::chrono::milliseconds cap) const {
    if (loaded_) return cap;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        next_load_ - SteadyClock::now());
    return std::clamp(left, 0ms, cap);
  }

  void ShowKitchenEvents() {
    for (const KitchenPrintEvent& event : kitchen_events_.Take()) {
      ReportKitchenPrintEvent(event, run_list_, request_log_);
    }
  }

  // The records of requests past their window go in small batches while no
  // request waits, from the start and again each day; true when the next
  // batch is due at once.
  bool PruneRecordsWhenIdle() {
    if (!loaded_) return false;
    return pruner_.Turn(
        [this] { return OpenBackendConnection(data_); },
        ToDateTime(server_time_.value()), SteadyClock::now(),
        [this](const std::string& failure) {
          run_list_.AddRunInfo(
              kSystem,
              "过期的手持请求记录未能删除,稍后重试 / the records of "
              "requests past their window were not deleted, tried "
              "again later: " +
                  failure);
        });
  }

 private:
  // After an order stored its ticket: the printing thread prints it, so the
  // handheld's answer does not wait for the printer (the ticket is stored
  // with the order and printed even after a crash).
  void PrintKitchenJobs() {
    if (!outbox_) return;  // printed once the start-up load is done
    worker_->Wake();
  }

  std::filesystem::path app_dir_;
  HandSetSettings& settings_;
  RunList run_list_;
  RequestLog request_log_;
  ServerTime server_time_;
  ServerData data_;
  HandSetList hand_sets_;
  // Where each printer name prints on this computer: the folder's one set of
  // printer routes (handSet.ini [Printers]).
  platform::print::RawPrinter printer_;
  KitchenEventQueue kitchen_events_;
  std::unique_ptr<KitchenOutbox> outbox_;
  std::unique_ptr<KitchenPrintWorker> worker_;
  HandlerServices handler_services_;
  CheckoutServices checkout_services_;
  RecordPruner pruner_;
  GateCommandTable commands_;
  SocketNotifier socket_notifier_;
  TfrmHandSet form_;
  bool loaded_ = false;
  int load_failures_ = 0;
  SteadyClock::time_point next_load_{};
  static constexpr std::chrono::hours kWaitingScansEvery{24};
  SteadyClock::time_point next_waiting_scans_{};
};

class MessageLoop {
 public:
  MessageLoop(platform::msg::Window& window, Service& service,
              GatewayProcess* gateway, const sigset_t& stop)
      : window_(window), service_(service), gateway_(gateway) {
    signal_fd_ = ::signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signal_fd_ < 0) {
      throw platform::core::IoError("signalfd: " + std::to_string(errno));
    }
  }
  ~MessageLoop() { ::close(signal_fd_); }
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  // Runs until the form is asked to close or a stop signal comes. Throws
  // StartupError when the gateway it started ends before it ever announced
  // itself (a broken gateway) or says it cannot serve (a taken handheld port).
  void Run(ServiceLog& log) {
    pollfd fds[3];
    WatchedFds(fds);
    // The first turn looks at everything; later turns at what the wait saw.
    if (::poll(fds, 3, 0) < 0 && errno != EINTR) {
      throw platform::core::IoError("poll: " + std::to_string(errno));
    }
    for (;;) {
      const auto wait = Turn(log, fds);
      if (!wait) return;
      WatchedFds(fds);
      if (::poll(fds, 3, static_cast<int>(wait->count())) < 0) {
        if (errno != EINTR) {
          throw platform::core::IoError("poll: " + std::to_string(errno));
        }
        WatchedFds(fds);  // nothing seen
      }
    }
  }

  // The descriptors the loop waits on: the window, the stop signals and the
  // kitchen printer's reports.
  std::array<int, 3> fds() const {
    return {window_.fd(), signal_fd_, service_.kitchen_events_fd()};
  }

  // One turn of the loop: whatever is due is done and every waiting message
  // handled. Returns how long the loop may wait now, or nullopt when it ends
  // (a stop signal, or the form was asked to close). Throws as Run.
  std::optional<std::chrono::milliseconds> Step(ServiceLog& log) {
    pollfd fds[3];
    WatchedFds(fds);
    if (::poll(fds, 3, 0) < 0 && errno != EINTR) {
      throw platform::core::IoError("poll: " + std::to_string(errno));
    }
    return Turn(log, fds);
  }

 private:
  // A turn on what the descriptors `ready` said (revents of WatchedFds).
  std::optional<std::chrono::milliseconds> Turn(ServiceLog& log,
                                                const pollfd (&ready)[3]) {
    TfrmHandSet& form = service_.form();
    if (form.close_requested()) return std::nullopt;
    if (ready[1].revents != 0) {
      // A stop signal: the messages that came before it are taken first, so
      // the gateway told to close is the one that announced itself last.
      if (ready[0].revents != 0) HandleMessages(log);
      return std::nullopt;
    }
    // The printer's reports are pushed before their descriptor is signalled.
    if (ready[2].revents != 0) service_.ShowKitchenEvents();
    WatchGateway(log);
    service_.LoadWhenDue();
    service_.NameWaitingScansWhenDue();
    log.Tidy();
    if (ready[0].revents != 0) HandleMessages(log);
    if (form.close_requested()) return std::nullopt;
    // Every waiting message is taken: the service is idle until the next.
    const bool more_to_prune = service_.PruneRecordsWhenIdle();
    auto wait = more_to_prune ? 0ms : service_.NextLoad(kTick);
    if (gateway_) {
      // Not before the next look is allowed: a restart that is due waits for
      // it rather than spin.
      const auto allowed = std::chrono::ceil<std::chrono::milliseconds>(
          next_watch_ - SteadyClock::now());
      wait = std::min(wait, std::max(gateway_->NextWatch(kTick), allowed));
    }
    return wait;
  }

  void WatchedFds(pollfd (&watched)[3]) const {
    const std::array<int, 3> descriptors = fds();
    for (std::size_t i = 0; i < descriptors.size(); ++i) {
      watched[i] = {descriptors[i], POLLIN, 0};
    }
  }

  // Every message that waits now, until none is left or the form is asked
  // to close.
  void HandleMessages(ServiceLog& log) {
    TfrmHandSet& form = service_.form();
    const auto handle = [&](const platform::msg::Message& message) {
      {
        // A request's log lines go out after its answer was posted.
        const ServiceLog::Hold hold(log);
        form.HandleMessage(message);
      }
      if (form.FPartnerWnd() != 0) announced_ = true;
    };
    // Each message costs its receive, and the turn one more to find none.
    bool received = false;
    while (!form.close_requested()) {
      const auto message = window_.Receive();
      if (!message) break;
      received = true;
      handle(*message);
    }
    // Ready without a message: a wake-up, which Wait takes (with any
    // message that came meanwhile).
    if (!received && !form.close_requested()) {
      while (const auto message = window_.Wait(0ms)) {
        handle(*message);
        if (form.close_requested()) break;
      }
    }
  }

  void WatchGateway(ServiceLog& log) {
    if (!gateway_) return;
    // Looked at on every idle tick, but not on every message of a busy loop.
    const SteadyClock::time_point now = SteadyClock::now();
    if (now < next_watch_) return;
    next_watch_ = now + kGatewayWatchStep;
    const std::optional<GatewayProcess::Ended> ended = gateway_->Watch();
    if (!ended) return;
    // A gateway that announced itself and died before this turn read the
    // announcement (a busy machine) is one that served: it is started again.
    if (!announced_) HandleMessages(log);
    if (announced_ && ended->exit_code != gate::kGatewayCannotStart) return;
    const std::string code = std::to_string(ended->exit_code);
    throw StartupError("手持程序启动后即退出 (代码 " + code + ")",
                       "the gateway ended at its start (exit " + code + ")",
                       ended->last_output);
  }

  static constexpr std::chrono::milliseconds kGatewayWatchStep{100};

  platform::msg::Window& window_;
  Service& service_;
  GatewayProcess* gateway_;
  SteadyClock::time_point next_watch_{};
  int signal_fd_ = -1;
  bool announced_ = false;
};

int Run(int argc, char** argv, const sigset_t& stop, BillLibraries& libraries,
        ServiceLog& log, HandSetScreen* screen) {
  const std::filesystem::path app_dir = platform::files::AppDir();
  CheckProgramFolderWritable(app_dir);
  const platform::proc::SingleInstance instance = HoldInstanceLock(app_dir);
  const std::string leftovers = RemoveLeftovers(app_dir);
  const std::filesystem::path ini_file =
      platform::files::SiteSettingsFile(app_dir);
  CheckHandSetIni(ini_file);
  HandSetSettings settings =
      ReadHandSetSettings(ini_file, platform::secret::DefaultKeyFile());
  log.SetKeepDays(settings.LogKeepDays);
  log.Tidy();
  // HandSetOption has taken the argument for a window.
  const platform::msg::WindowHandle partner =
      argc >= 2 ? PartnerArgument(argv[1]).value_or(0) : 0;
  CheckDatabaseSetting(settings, app_dir);
  const bool start_gateway = argc < 2;
  std::filesystem::path gateway_program;
  if (start_gateway) {
    try {
      gateway_program = GatewayProgram(app_dir, settings.ZqName);
    } catch (const std::exception& error) {
      throw StartupError("SystemSet/handSet.ini 的 ZqName 不能使用",
                         "ZqName of SystemSet/handSet.ini cannot be used",
                         error.what());
    }
  }

  if (!StartWait(settings.StartWait, stop)) return 0;

  platform::msg::Window window = [] {
    try {
      return platform::msg::Window::Create();
    } catch (const std::exception& error) {
      const std::string folder = platform::msg::WindowFolder().string();
      throw StartupError(
          "消息文件夹 " + folder + " 不能使用 (QV_MSG_DIR)",
          "the message folder " + folder + " cannot be used (QV_MSG_DIR)",
          error.what());
    }
  }();
  Service service(app_dir, settings, log, libraries, window);
  if (!leftovers.empty()) service.run_list().AddRunInfo(kSystem, leftovers);
  service.Load();

  std::optional<GatewayProcess> gateway;
  if (start_gateway) {
    if (const auto stopped = StopLeftOverGateway(app_dir, gateway_program)) {
      service.run_list().AddRunInfo(
          kSystem, "上次留下的手持程序 (进程 " + std::to_string(*stopped) +
                       ") 已停止 / a gateway left running (pid " +
                       std::to_string(*stopped) + ") was stopped");
    }
    gateway.emplace(
        gateway_program, app_dir,
        std::vector<std::string>{std::to_string(window.handle())},
        [&service](const std::string& text) {
          service.run_list().AddRunInfo(kSystem, text);
        },
        [&service] { service.WriteUsedNumbers(); });
    try {
      gateway->Start();
    } catch (const std::exception& error) {
      throw StartupError("手持程序 " + gateway_program.string() +
                             " 启动失败 (SystemSet/handSet.ini 的 ZqName)",
                         "cannot start the gateway " +
                             gateway_program.string() +
                             " (ZqName of SystemSet/handSet.ini)",
                         error.what());
    }
  } else if (partner != 0) {
    service.form().SetPartnerFromCommandLine(partner);
  }

  MessageLoop loop(window, service, gateway ? &*gateway : nullptr, stop);
  const HandSetScreenParts parts{service.run_list(),
                                 service.request_log(),
                                 service.hand_sets(),
                                 settings,
                                 app_dir,
                                 [&service] { service.UpdateDishes(); },
                                 [&service] { service.form().RequestClose(); }};
  const std::array<int, 3> fds = loop.fds();
  if (screen == nullptr ||
      !screen->Run(parts, fds, [&loop, &log] { return loop.Step(log); })) {
    loop.Run(log);
  }

  service.form().FormCloseQuery();
  if (gateway) {
    gateway->Stop(std::chrono::duration_cast<std::chrono::milliseconds>(
        kGatewayCloseWait));
  }
  RemoveGateAnswerSpare(app_dir);
  return 0;
}

}  // namespace

std::optional<int> HandSetOption(int argc, char** argv) {
  const platform::proc::ProgramHelp help{.name = "QvHandSet", .usage = kUsage};
  if (const auto status =
          platform::proc::AnswerHelpOrVersion(help, argc, argv)) {
    return *status;
  }
  if (const auto status =
          ScanTradeCommand(argc, argv, platform::files::AppDir(), std::cin,
                           std::cout, std::cerr)) {
    return *status;
  }
  // One argument at most, and it is a window, never an option: anything
  // else is said before a file is touched.
  if (argc > 2) {
    return platform::proc::RefuseArgument(help.name, argv[2]);
  }
  if (argc == 2 && !PartnerArgument(argv[1])) {
    if (argv[1][0] == '-')
      return platform::proc::RefuseArgument(help.name, argv[1]);
    return platform::proc::RefuseCommandLine(
        help.name,
        "'" + std::string(argv[1]) +
            "' 不是有效的窗口句柄 / is no window handle of a gateway");
  }
  return std::nullopt;
}

int HandSetMain(int argc, char** argv, BillLibraries& libraries,
                HandSetScreen* screen) {
  // Stop signals are taken by the message loop, not by a handler.
  const sigset_t stop = StopSignals();
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  std::optional<ServiceLog> log;
  try {
    log.emplace(platform::files::AppDir());
    return Run(argc, argv, stop, libraries, *log, screen);
  } catch (const StartupError& error) {
    if (log) {
      log->Line(error.Line());
    } else {
      std::fprintf(stderr, "QvHandSet: %s\n", error.Line().c_str());
    }
    return 1;
  } catch (const std::exception& error) {
    if (log) {
      log->Line(error.what());
    } else {
      std::fprintf(stderr, "QvHandSet: %s\n", error.what());
    }
    return 1;
  }
}

}  // namespace backend
