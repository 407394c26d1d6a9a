// ZQ, the handheld ordering gateway. Command line (all optional, by position):
//   ZQ [back-end window [heartbeat window or UDP port [UDP host of the
//   back-end]]]
// Runs headless: the main window's model and its message loop need no display.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gateway/data/app_dir.h"
#include "gateway/data/menu_list.h"
#include "gateway/data/mobile_mgr.h"
#include "gateway/data/set_meals.h"
#include "gateway/server/zq_main_form.h"
#include "platform/files/ini_file.h"
#include "platform/msg/window.h"
#include "platform/text/number_text.h"

namespace {

// QV_ZQ_PORT: another handheld port for test runs (0 picks a free one).
std::optional<std::uint16_t> PortOverride() {
  const char* text = std::getenv("QV_ZQ_PORT");
  if (text == nullptr || *text == '\0') return std::nullopt;
  const int port = platform::text::StrToIntDefault(text, -1);
  if (port < 0 || port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

}  // namespace

int main(int argc, char** argv) {
  // SIGTERM and SIGINT stop the gateway as WM_CLOSE does; a thread waits for
  // them so that no handler runs inside the program's own code.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGUSR1);  // ends the waiting thread at exit
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  try {
    const std::vector<std::string> args(argv + 1, argv + argc);

    // Main block: the menu and the set meals, the settings the whole run
    // depends on, and the device registry.
    (void)gateway::data::MenuList();
    (void)gateway::data::GetSetMeals();
    gateway::data::SetIniFileName("zqkvr.ini");
    const platform::files::IniFile ini(gateway::data::IniFilePath());
    gateway::server::ZqProgramValues values;
    values.store_no = ini.ReadInteger("KESTRIM", "USERID", 0);
    values.old_version = ini.ReadYes("KESTRIM", "OldVersion");
    values.tablet_mode = ini.ReadYes("KESTRIM", "TabletMode");
    values.max_devices = ini.ReadInteger("KESTRIM", "MaxDevices", 1000);
    values.port_override = PortOverride();

    gateway::data::TMobileMgr& devices = gateway::data::GetMobileMgr();
    devices.SetAccount(std::to_string(values.store_no));
    devices.SetMaxCount(values.max_devices);
    try {
      devices.LoadFromFile();
    } catch (const std::exception& error) {
      // The registry as read stays; only its write-back failed.
      std::fprintf(stderr, "ZQ: %s\n", error.what());
    }

    platform::msg::Window window = platform::msg::Window::Create();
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
    return form.Run();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "ZQ: %s\n", error.what());
    return 1;
  }
}
