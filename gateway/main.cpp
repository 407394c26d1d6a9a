// ZQ, the handheld ordering gateway. Command line (all optional, by position):
//   ZQ [back-end window [heartbeat window or UDP port [UDP host of the
//   back-end]]]
//   ZQ --help | --version
//   ZQ --handhelds | --add-handheld UID [NAME] | --remove-handheld UID
//   ZQ --codes | --resolve-code CODE paid ORDER_ID | --resolve-code CODE unpaid
//   (either with --force REASON)
// Shows its main window when a display is there; headless otherwise (the
// main window's model and its message loop need no display).
// The gateway lives as long as the process that started it (its back-end);
// the options answer and end without starting it.
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "gate/gate_messages.h"
#include "gate/used_numbers.h"
#include "gateway/data/app_dir.h"
#include "gateway/data/hand_set_table.h"
#include "gateway/data/menu_list.h"
#include "gateway/data/mobile_mgr.h"
#include "gateway/data/numeric_settings.h"
#include "gateway/data/set_meals.h"
#include "gateway/pay/codepay_commands.h"
#include "gateway/server/handheld_server.h"
#include "gateway/server/request_framer.h"
#include "gateway/server/zq_main_form.h"
#include "gateway/settings/handheld_commands.h"
#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"
#include "platform/files/ini_file.h"
#include "platform/files/log_writer.h"
#include "platform/msg/window.h"
#include "platform/proc/command_line.h"
#include "platform/proc/single_instance.h"
#include "platform/text/number_text.h"

#ifdef QV_ZQ_WINDOW
#include <QApplication>
#include <QPointer>
#include <memory>

#include "gateway/main_window/zq_main_program.h"
#include "gateway/menuboard/dish_pictures_view.h"
#include "gateway/menuboard/menus_view.h"
#include "gateway/pay_forms/pay_settings_view.h"
#include "gateway/pay_forms/wait_view.h"
#include "gateway/settings/zq_settings_view.h"
#include "platform/ui/qt_prompts.h"
#endif

namespace {

constexpr std::string_view kUsage =
    "usage: ZQ [BACKEND_WINDOW [HEARTBEAT_WINDOW_OR_UDP_PORT [UDP_HOST]]]\n"
    "       ZQ --handhelds\n"
    "       ZQ --add-handheld UID [NAME]\n"
    "       ZQ --remove-handheld UID\n"
    "       ZQ --codes\n"
    "       ZQ --resolve-code CODE paid ORDER_ID [--force REASON]\n"
    "       ZQ --resolve-code CODE unpaid [--force REASON]\n"
    "       ZQ --help | -h | --version | -V\n"
    "\n"
    "The handheld ordering gateway: serves the handhelds on TCP port 7990\n"
    "(7992 in tablet mode; QV_ZQ_PORT overrides it) and hands their orders to\n"
    "the back-end QvHandSet, which normally starts it with its own window.\n"
    "\n"
    "The registered handhelds of the program folder (zqlist<USERID>.dat), "
    "also\n"
    "while the gateway runs, which takes a change at the handheld's next\n"
    "request:\n"
    "  --handhelds            one line each: UID, name, desk, login (tabs)\n"
    "  --add-handheld UID [NAME]\n"
    "                         registers UID with terminal number NAME, a\n"
    "                         handset number of the back-end (1 to the\n"
    "                         handsets of H_S_HandPad, unique; default: the\n"
    "                         lowest free one, 001 ...); at most MaxDevices\n"
    "  --remove-handheld UID  removes the handheld UID\n"
    "\n"
    "The code payments whose outcome is not known (zqkvr.ini [CODEPAY]), also\n"
    "while the gateway runs, which takes a change at the code's next try:\n"
    "  --codes                a header, then one line each: code, merchant\n"
    "                         order number, amount, desk, bill, time sent\n"
    "                         (tabs)\n"
    "  --resolve-code CODE paid ORDER_ID\n"
    "                         the charge was paid as ORDER_ID: the code's\n"
    "                         next try reports it without charging\n"
    "  --resolve-code CODE unpaid\n"
    "                         nothing was paid: the code may be charged again\n"
    "                         Either is asked of the platform first and\n"
    "                         refused unless it agrees; --force REASON\n"
    "                         resolves it all the same, the reason logged\n"
    "                         (log/YYYYMMTrovpay.log)\n"
    "Exit codes: 0 done, 1 refused (the reason on standard error), 2 usage.\n"
    "\n"
    "Settings: zqkvr.ini [KESTRIM] in the program folder (MaxDevices,\n"
    "IdleSeconds, MaxRequestBytes, MaxUnfinishedBytes, MaxLogBytes,\n"
    "LogKeepDays, ProxyNo ...; a\n"
    "value out of its range is read as its default, with a log line); the\n"
    "reverse proxy's server and token in SystemSet/zqproxy.ini [Proxy]; logs\n"
    "go to log/.\n";

// A usage error: one line on standard error, exit 2.
int UsageError(const std::string& line) {
  return platform::proc::RefuseCommandLine("ZQ", line);
}

// A [KESTRIM] number within its range; a notice goes to `notices`.
int NumericSetting(const platform::files::IniFile& ini,
                   const gateway::data::NumericSetting& setting,
                   std::vector<std::string>& notices) {
  gateway::data::NumericValue read =
      gateway::data::ReadNumericSetting(ini, setting);
  if (!read.notice.empty()) notices.push_back(std::move(read.notice));
  return read.value;
}

// --handhelds, --add-handheld, --remove-handheld on the registry of the
// program folder's store.
int RunHandheldCommand(const std::vector<std::string>& args) {
  gateway::data::SetIniFileName("zqkvr.ini");
  const platform::files::IniFile ini(gateway::data::IniFilePath());
  std::vector<std::string> notices;
  const int max_devices =
      NumericSetting(ini, gateway::data::kMaxDevicesSetting, notices);
  for (const std::string& notice : notices)
    std::fprintf(stderr, "ZQ: %s\n", notice.c_str());
  gateway::data::TMobileMgr devices;
  devices.SetAccount(std::to_string(ini.ReadInteger("KESTRIM", "USERID", 0)));
  gateway::settings::HandheldCommandResult result;
  if (args[0] == "--handhelds") {
    result = gateway::settings::ListHandhelds(devices);
  } else if (args[0] == "--add-handheld") {
    result = gateway::settings::AddHandheld(
        devices, args[1],
        args.size() > 2 ? std::optional<std::string_view>(args[2])
                        : std::nullopt,
        max_devices, gateway::data::HandSetCount());
  } else {
    result = gateway::settings::RemoveHandheld(devices, args[1]);
  }
  std::fputs(result.out.c_str(), stdout);
  std::fputs(result.err.c_str(), stderr);
  return result.exit_code;
}

// --codes and --resolve-code on the code-payment record of the program
// folder.
int RunCodePayCommand(const std::vector<std::string>& args) {
  gateway::data::SetIniFileName("zqkvr.ini");
  const std::filesystem::path ini_file = gateway::data::IniFilePath();
  gateway::pay::CodePayCommandResult result;
  if (args[0] == "--codes") {
    result = gateway::pay::ListUnknownCodes(ini_file);
  } else {
    // CODE paid ORDER_ID or CODE unpaid, then --force REASON or nothing
    // (RunOptions checked the shape).
    gateway::pay::CodeResolution said{args[1], args[2], std::nullopt,
                                      std::nullopt};
    std::size_t next = 3;
    if (args.size() > next && args[next] != "--force") {
      said.order_id = args[next++];
    }
    if (args.size() > next) said.forced_reason = args[next + 1];
    const std::unique_ptr<gateway::pay::ChargeAsker> asker =
        gateway::pay::MakeEngineAsker();
    result = gateway::pay::ResolveCode(
        ini_file, said, std::chrono::system_clock::now(), *asker);
  }
  std::fputs(result.out.c_str(), stdout);
  std::fputs(result.err.c_str(), stderr);
  return result.exit_code;
}

// The options, which answer without starting the gateway (nothing is
// created for a usage error): their exit code, or
// nullopt for a gateway's command line (window handles are numbers, never
// options).
std::optional<int> RunOptions(const std::vector<std::string>& args) {
  if (args.empty()) return std::nullopt;
  const std::string& option = args[0];
  const struct {
    std::string_view name;
    std::size_t min_values;
    std::size_t max_values;
  } commands[] = {{"--handhelds", 0, 0},
                  {"--add-handheld", 1, 2},
                  {"--remove-handheld", 1, 1}};
  for (const auto& command : commands) {
    if (option != command.name) continue;
    const std::size_t values = args.size() - 1;
    if (values < command.min_values || values > command.max_values) {
      return UsageError(
          command.min_values == 0
              ? option + " takes no value"
              : option + (values == 0 ? " needs a UID" : ": too many values"));
    }
    try {
      return RunHandheldCommand(args);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "ZQ: %s\n", error.what());
      return 1;
    }
  }
  if (option == "--codes" || option == "--resolve-code") {
    const std::size_t values = args.size() - 1;
    if (option == "--codes" && values != 0) {
      return UsageError(option + " takes no value");
    }
    if (option == "--resolve-code") {
      // --force, where given, comes last with its reason: a mistyped word
      // is refused before anything is read or asked.
      std::size_t words = values;
      if (values >= 4 && args[values - 1] == "--force") {
        words -= 2;
      }
      const bool misplaced_force =
          std::find(args.begin() + 1, args.begin() + 1 + words, "--force") !=
          args.begin() + 1 + words;
      if (words < 2 || words > 3 || misplaced_force) {
        return UsageError(option +
                          " needs CODE paid ORDER_ID or CODE unpaid, "
                          "then --force REASON or nothing");
      }
    }
    try {
      return RunCodePayCommand(args);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "ZQ: %s\n", error.what());
      return 1;
    }
  }
  for (const std::string& arg : args) {
    if (!arg.empty() && arg.front() == '-')
      return UsageError("unknown option " + arg);
  }
  // The two windows (the second may be the back-end's UDP port) are decimal
  // numbers; another text would start a gateway that talks to nobody.
  const char* const windows[] = {"the back-end window",
                                 "the heartbeat window or UDP port"};
  for (std::size_t i = 0; i < 2 && i < args.size(); ++i) {
    if (!args[i].empty() && !platform::text::StrToIntOptional(args[i]))
      return UsageError(std::string(windows[i]) + " is no number: " + args[i]);
  }
  return std::nullopt;
}

// QV_ZQ_PORT: another handheld port for test runs (0 picks a free one).
std::optional<std::uint16_t> PortOverride() {
  const char* text = std::getenv("QV_ZQ_PORT");
  if (text == nullptr || *text == '\0') return std::nullopt;
  const int port = platform::text::StrToIntDefault(text, -1);
  if (port < 0 || port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

// ZQ.pid in the program folder names the running gateway to the back-end of
// the same folder; it goes when the gateway ends in order.
class PidFile {
 public:
  PidFile() : path_(platform::files::AppPath("ZQ.pid")) {
    try {
      platform::files::WriteFileAtomically(path_,
                                           std::to_string(::getpid()) + "\n");
    } catch (const std::exception& error) {
      std::fprintf(stderr, "ZQ: %s\n", error.what());
    }
  }
  ~PidFile() {
    try {
      if (platform::files::ReadFile(path_) == std::to_string(::getpid()) + "\n")
        std::filesystem::remove(path_);
    } catch (const std::exception&) {
      // Another gateway's file, or none: left alone.
    }
  }
  PidFile(const PidFile&) = delete;
  PidFile& operator=(const PidFile&) = delete;

 private:
  std::filesystem::path path_;
};

// The lock of the program folder's gateway ("ZQ.lock"), held for the life of
// the process: a second gateway on the folder would take over ZQ.pid and
// answer its handhelds without a back-end. nullopt, said in one line, when
// another gateway holds it; the second then touches nothing.
std::optional<platform::proc::SingleInstance> HoldGatewayLock() {
  const std::filesystem::path folder = platform::files::AppDir();
  const std::string lock = (folder / "ZQ.lock").string();
  std::optional<platform::proc::SingleInstance> instance;
  try {
    instance = platform::proc::SingleInstance::Acquire(folder, "ZQ.lock");
  } catch (const std::exception& error) {
    std::fprintf(stderr,
                 "ZQ: 锁文件 %s 无法打开 / cannot open the lock file: %s\n",
                 lock.c_str(), error.what());
    return std::nullopt;
  }
  if (!instance) {
    const std::string pid =
        platform::proc::SingleInstance::HolderPid(folder, "ZQ.lock");
    std::fprintf(
        stderr,
        "ZQ: 本目录的手持网关已在运行 (锁文件 %s%s%s) / a gateway runs "
        "already in this folder (lock file %s%s%s)\n",
        lock.c_str(), pid.empty() ? "" : ", 进程 ", pid.c_str(), lock.c_str(),
        pid.empty() ? "" : ", pid ", pid.c_str());
  }
  return instance;
}

}  // namespace

int main(int argc, char** argv) {
  if (const std::optional<int> code = platform::proc::AnswerHelpOrVersion(
          {.name = "ZQ", .usage = kUsage}, argc, argv)) {
    return *code;
  }
  if (const std::optional<int> code =
          RunOptions(std::vector<std::string>(argv + 1, argv + argc))) {
    return *code;
  }

  // The gateway ends with the process that started it: SIGTERM when it goes
  // (the heartbeat looks again, in case it went before this line).
  const pid_t parent = ::getppid();
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) return 0;

  // Large buffers (a handheld's request) are mapped apart, so that their
  // memory goes back to the system when the connection ends.
  ::mallopt(M_MMAP_THRESHOLD, 128 << 10);
  // A thread per connection: few heaps, so that what ended connections
  // freed is not spread over one heap per thread that never shrinks.
  ::mallopt(M_ARENA_MAX, 2);

  // SIGTERM and SIGINT stop the gateway as WM_CLOSE does; a thread waits for
  // them so that no handler runs inside the program's own code.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGUSR1);  // ends the waiting thread at exit
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // One gateway per program folder, before anything of the folder is touched.
  const std::optional<platform::proc::SingleInstance> instance =
      HoldGatewayLock();
  if (!instance) return gate::kGatewayCannotStart;

  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const PidFile pid_file;

    // Main block: the menu and the set meals, the settings the whole run
    // depends on, and the device registry.
    (void)gateway::data::MenuList();
    (void)gateway::data::GetSetMeals();
    gateway::data::SetIniFileName("zqkvr.ini");
    platform::files::IniFile ini(gateway::data::IniFilePath());
    // The settings hold the payment keys and customers' codes ([CODEPAY]):
    // a file others could read (an older one) is the owner's alone from now.
    ini.MakePrivate();
    gateway::server::ZqProgramValues values;
    std::vector<std::string>& notices = values.setting_notices;
    values.store_no = ini.ReadInteger("KESTRIM", "USERID", 0);
    values.old_version = ini.ReadYes("KESTRIM", "OldVersion");
    values.tablet_mode = ini.ReadYes("KESTRIM", "TabletMode");
    values.max_devices =
        NumericSetting(ini, gateway::data::kMaxDevicesSetting, notices);
    values.idle_timeout = std::chrono::seconds(
        NumericSetting(ini, gateway::data::kIdleSecondsSetting, notices));
    values.max_request_bytes = static_cast<std::size_t>(
        NumericSetting(ini, gateway::data::kMaxRequestBytesSetting, notices));
    values.max_unfinished_bytes = static_cast<std::size_t>(NumericSetting(
        ini, gateway::data::kMaxUnfinishedBytesSetting, notices));
    platform::files::SetLogFileSizeCap(static_cast<std::uintmax_t>(
        NumericSetting(ini, gateway::data::kMaxLogBytesSetting, notices)));
    values.log_keep_days =
        NumericSetting(ini, gateway::data::kLogKeepDaysSetting, notices);
    for (const std::string& notice : notices)
      std::fprintf(stderr, "ZQ: %s\n", notice.c_str());
    values.parent_pid = parent;
    values.port_override = PortOverride();

    gateway::data::TMobileMgr& devices = gateway::data::GetMobileMgr();
    devices.SetAccount(std::to_string(values.store_no));
    devices.SetMaxCount(values.max_devices);
    try {
      devices.LoadFromFile();
      if (!devices.LoadProblem().empty())
        std::fprintf(stderr, "ZQ: %s\n", devices.LoadProblem().c_str());
    } catch (const std::exception& error) {
      // The registry as read stays; only its write-back failed.
      std::fprintf(stderr, "ZQ: %s\n", error.what());
    }
    try {
      // Above the numbers the back-end recorded of each handset (written
      // before it started this gateway): a registry that lost its counts
      // gives no number booked already, also to a handheld that goes on
      // without a login. Raised after the load whatever became of its
      // write-back, which is what a registry short of its journal meets.
      devices.RaiseCountsOfHandSets(
          gate::LoadUsedNumbers(platform::files::AppDir()));
    } catch (const std::exception& error) {
      // The counts are raised in memory; only their write-back failed.
      std::fprintf(stderr, "ZQ: %s\n", error.what());
    }

    // An unusable folder is said as the other start problems, Chinese
    // first; the catch at the end ends the start with the line.
    platform::msg::Window window = [] {
      try {
        return platform::msg::Window::Create();
      } catch (const std::exception& error) {
        const std::string folder = platform::msg::WindowFolder().string();
        throw std::runtime_error(
            "消息文件夹 " + folder +
            " 不能使用 (QV_MSG_DIR) / the message folder " + folder +
            " cannot be used (QV_MSG_DIR): " + error.what());
      }
    }();
    gateway::server::TfrmZQMain form(
        window, devices, gateway::data::GetRelayMobileMgr(), values, args);

    std::thread signal_waiter([&stop_signals, &form] {
      int signal_number = 0;
      sigwait(&stop_signals, &signal_number);
      if (signal_number != SIGUSR1) form.RequestClose();
    });
    struct JoinWaiter {
      std::thread& waiter;
      ~JoinWaiter() {
        pthread_kill(waiter.native_handle(), SIGUSR1);
        waiter.join();
      }
    } join_waiter{signal_waiter};

    form.FormCreate();
    form.FormShow();
    if (form.handheld_port() == 0) {
      // Without its port the gateway serves nobody: end, so that the
      // back-end that started it says why instead of running on without it.
      std::fprintf(stderr,
                   "ZQ: 手持端口 %s 无法监听 (已被占用?) / cannot listen on "
                   "the handheld port %s (taken by another program?)\n",
                   form.FPortText().c_str(), form.FPortText().c_str());
      return gate::kGatewayCannotStart;
    }
#ifdef QV_ZQ_WINDOW
    gateway::main_window::ZqMainViewHooks hooks;
    // The menu-board pages of the settings dialog; their boxes and wait
    // window stand over the dialog.
    static platform::ui::QtPrompts page_prompts;
    hooks.add_settings_pages = [&form](
                                   gateway::settings::ZqSettingsView& view) {
      auto owner = std::make_shared<QPointer<QWidget>>(&view);
      view.AddPage(new gateway::menuboard::DishPicturesView(
                       form.request_lock(), page_prompts,
                       gateway::pay_forms::WaitViewFactory(owner)),
                   "菜品图片");
      view.AddPage(
          new gateway::menuboard::MenusView(form.request_lock(), page_prompts),
          "多菜谱");
    };
    hooks.open_pay_settings = [] {
      gateway::pay_forms::ShowPaySettingsDialog(QApplication::activeWindow());
    };
    if (const std::optional<int> code = gateway::main_window::RunWithWindow(
            form, devices, argc, argv, std::move(hooks))) {
      return *code;
    }
#endif
    return form.Run();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "ZQ: %s\n", error.what());
    return 1;
  }
}
