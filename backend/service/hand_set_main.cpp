#include "backend/service/hand_set_main.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "backend/commands/bill_queries.h"
#include "backend/commands/checkout_commands.h"
#include "backend/commands/echo_commands.h"
#include "backend/commands/login_commands.h"
#include "backend/commands/order_dishes.h"
#include "backend/commands/table_commands.h"
#include "backend/gate/gate_dispatch.h"
#include "backend/gate/handler_services.h"
#include "backend/print/bill_query_ticket.h"
#include "backend/service/hand_set_form.h"
#include "backend/service/hand_set_list.h"
#include "backend/service/hand_set_settings.h"
#include "backend/service/request_log.h"
#include "backend/service/run_list.h"
#include "backend/service/server_data.h"
#include "backend/service/server_time.h"
#include "backend/service/socket_notify.h"
#include "backend/tables/base_tables.h"
#include "backoffice/common/data/module_settings.h"
#include "gate/gate_messages.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "platform/files/app_dir.h"
#include "platform/files/ini_file.h"
#include "platform/msg/window.h"
#include "platform/print/printer_map.h"
#include "platform/print/raw_printer.h"
#include "platform/proc/process.h"
#include "platform/proc/single_instance.h"
#include "platform/secret/secret_box.h"

namespace backend {

namespace {

using namespace std::chrono_literals;

// The name of the instance lock, kept from the named mutex of the original.
constexpr std::string_view kInstanceLock =
    "8AF0217B-FD7F-F638-A78F-E08C91700A99.lock";
// How long the gateway may take to end after WM_CLOSE before it is stopped.
constexpr auto kGatewayCloseWait = 10s;

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  return signals;
}

// Waits the start-up pause; false when a stop signal came meanwhile.
bool StartWait(int seconds, const sigset_t& stop) {
  if (seconds <= 0) return true;
  const auto end =
      std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    const auto left = end - std::chrono::steady_clock::now();
    if (left <= 0s) return true;
    const auto nanos =
        std::chrono::duration_cast<std::chrono::nanoseconds>(left);
    timespec wait{static_cast<time_t>(nanos.count() / 1000000000),
                  static_cast<long>(nanos.count() % 1000000000)};
    if (sigtimedwait(&stop, nullptr, &wait) > 0) return false;
    if (errno == EAGAIN) return true;
  }
}

void ShowRunRow(const RunRow& row) {
  std::fprintf(stderr, "QvHandSet %d %s [%s] %s\n", row.number,
               row.time.c_str(), row.source.c_str(), row.text.c_str());
}

void ShowRequest(std::string_view entry) {
  std::fprintf(stderr, "QvHandSet 请求:\n%.*s\n",
               static_cast<int>(entry.size()), entry.data());
}

// The gateway's window from the command line: nullopt for 0 (none).
// Throws FormatError for a text that is no window handle.
std::optional<platform::msg::WindowHandle> PartnerArgument(
    std::string_view text) {
  long long value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc() && end == text.data() + text.size() && value == 0) {
    return std::nullopt;
  }
  if (error != std::errc() || end != text.data() + text.size() ||
      !gate::IsWindowHandleValue(value)) {
    throw platform::core::FormatError("'" + std::string(text) +
                                      "' 不是有效的窗口句柄");
  }
  return static_cast<platform::msg::WindowHandle>(value);
}

class MessageLoop {
 public:
  MessageLoop(platform::msg::Window& window, TfrmHandSet& form,
              RunList& run_list,
              std::optional<platform::proc::Process>& gateway,
              const sigset_t& stop)
      : window_(window), form_(form), run_list_(run_list), gateway_(gateway) {
    signal_fd_ = ::signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signal_fd_ < 0) {
      throw platform::core::IoError("signalfd: " + std::to_string(errno));
    }
  }
  ~MessageLoop() { ::close(signal_fd_); }
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  // Runs until the form is asked to close or a stop signal comes.
  void Run() {
    while (!form_.close_requested()) {
      pollfd fds[2] = {{window_.fd(), POLLIN, 0}, {signal_fd_, POLLIN, 0}};
      // The second's time-out only looks after the gateway's process.
      if (::poll(fds, 2, 1000) < 0 && errno != EINTR) {
        throw platform::core::IoError("poll: " + std::to_string(errno));
      }
      if (fds[1].revents != 0) return;
      WatchGateway();
      while (!form_.close_requested()) {
        const auto message = window_.Wait(0ms);
        if (!message) break;
        form_.HandleMessage(*message);
      }
    }
  }

 private:
  // Reaps a gateway that has ended, so that its pid reads as gone.
  void WatchGateway() {
    if (!gateway_ || gateway_->IsRunning()) return;
    run_list_.AddRunInfo(
        "系统", "手持程序已退出,代码 " +
                    std::to_string(gateway_->exit_code().value_or(-1)));
    gateway_.reset();
  }

  platform::msg::Window& window_;
  TfrmHandSet& form_;
  RunList& run_list_;
  std::optional<platform::proc::Process>& gateway_;
  int signal_fd_ = -1;
};

int Run(int argc, char** argv, const sigset_t& stop, BillLibraries& libraries) {
  const std::filesystem::path app_dir = platform::files::AppDir();
  const HandSetSettings settings =
      ReadHandSetSettings(platform::files::AppPath("SystemSet\\handSet.ini"),
                          platform::secret::DefaultKeyFile());
  std::optional<platform::msg::WindowHandle> partner;
  if (argc >= 2) partner = PartnerArgument(argv[1]);

  if (!StartWait(settings.StartWait, stop)) return 0;

  platform::msg::Window window = platform::msg::Window::Create();
  const auto instance = platform::proc::SingleInstance::Acquire(
      platform::msg::WindowFolder(), kInstanceLock);
  if (!instance) {
    std::fprintf(stderr, "QvHandSet: 手持服务已在运行.\n");
    return 0;
  }

  RunList run_list(platform::core::SystemClock::Instance());
  run_list.SetSink(ShowRunRow);
  RequestLog request_log;
  request_log.SetSink(ShowRequest);
  ServerTime server_time;

  // The start-up data (`InitServerData`, `LoadCounterPrinters`).
  ServerData data;
  data.computer_name = backoffice::common::GetLocalComputerName();
  data.pool = std::make_shared<platform::db::ConnectionPool>(4);
  HandSetList hand_sets;
  const AddRunInfoFn add_run_info = [&run_list](std::string_view source,
                                                std::string_view text) {
    run_list.AddRunInfo(source, text);
  };
  InitServerData(
      app_dir,
      StartUp{settings, run_list, hand_sets, server_time,
              [&](platform::db::Connection& conn, ServerData& loaded) {
                loaded.cancel_reasons = RefreshBaseTablesAtStart(
                    conn, loaded.FConnString, settings.AutoUpdateDishs,
                    {loaded.id_lengths.DishTypeLen, settings.ShowVipPrice},
                    add_run_info, server_time.RunText());
              }},
      data);
  try {
    LoadCounterPrinters(data);
  } catch (const std::exception& error) {
    run_list.AddRunInfo("系统", error.what());
  }
  // Where each printer name prints on this computer: handSet.ini [Printers].
  platform::print::RawPrinter printer(platform::print::LoadPrinterMap(
      platform::files::IniFile(
          platform::files::AppPath("SystemSet\\handSet.ini")),
      app_dir));

  HandlerServices handler_services{data,        hand_sets,   run_list,
                                   request_log, server_time, printer};
  GateCommandTable commands;
  RegisterEchoCommands(commands);
  RegisterLoginCommands(commands, handler_services);
  RegisterOrderCommands(commands, handler_services);
  RegisterBillQueryCommands(commands, handler_services,
                            platform::core::SystemClock::Instance());
  RegisterBillQueryTicket(commands, handler_services);
  CheckoutServices checkout_services{handler_services, libraries};
  RegisterCheckoutCommands(commands, checkout_services);
  RegisterTableCommands(commands, handler_services);
  TfrmHandSet form(HandSetServices{
      window,
      commands,
      run_list,
      request_log,
      server_time,
      app_dir,
      [&data] { NotifySocketServer(data.FSocketHost, data.FSocketPort); },
      {}});

  std::optional<platform::proc::Process> gateway;
  if (argc < 2) {
    try {
      platform::proc::StartOptions options;
      options.working_dir = app_dir;
      gateway = platform::proc::Process::Start(
          GatewayProgram(app_dir, settings.ZqName),
          {std::to_string(window.handle())}, options);
    } catch (const std::exception& error) {
      run_list.AddRunInfo("系统",
                          std::string("手持程序启动失败,") + error.what());
    }
  } else if (partner) {
    form.SetPartnerFromCommandLine(*partner);
  }

  MessageLoop(window, form, run_list, gateway, stop).Run();

  form.FormCloseQuery();
  if (gateway &&
      !gateway->WaitFor(std::chrono::duration_cast<std::chrono::milliseconds>(
          kGatewayCloseWait))) {
    gateway->Terminate();
  }
  return 0;
}

}  // namespace

int HandSetMain(int argc, char** argv, BillLibraries& libraries) {
  // Stop signals are taken by the message loop, not by a handler.
  const sigset_t stop = StopSignals();
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  try {
    return Run(argc, argv, stop, libraries);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "QvHandSet: %s\n", error.what());
    return 1;
  }
}

}  // namespace backend
