// The operator's commands of the gateway's main window, without Qt: the
// settings dialog and what follows it, the menu-board manager, the exit
// question and the day logs of the popup menu. Main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "platform/core/mutex.h"

namespace gateway::data {
class TMobileMgr;
}
namespace platform::prompt {
class Prompts;
}

namespace gateway::main_window {

// The day logs of the popup menu `pmLog`.
enum class LogItem {
  kToday,           // 今日日志
  kTodayDebug,      // 今日调试日志: the same file
  kYesterday,       // 昨日日志
  kYesterdayDebug,  // 昨日调试日志: "log\DEBUG" + yesterday
};

// The file `item` opens at `now`: AppDir + "log\KESTRIM" (or "log\DEBUG")
// + yyyymmdd + ".log".
std::filesystem::path LogFileOf(LogItem item,
                                std::chrono::system_clock::time_point now);

struct ZqMainPeers {
  gateway::data::TMobileMgr* devices = nullptr;  // the main registry
  platform::core::Mutex* request_lock = nullptr;
  platform::prompt::Prompts* prompts = nullptr;
  // Stops the gateway as WM_CLOSE does.
  std::function<void()> request_close;
  std::int64_t store_no = 0;  // [KESTRIM] USERID at start
  bool tablet_mode = false;
};

class ZqMainCommands {
 public:
  // All peers must outlive the commands.
  explicit ZqMainCommands(ZqMainPeers peers);

  // 系统设置: `run_settings` shows the settings dialog modally (told whether
  // the tablet mode is on) and returns whether it ended with OK. After OK the
  // registry is read again; a changed store number stops the gateway.
  void sb_xitszClick(const std::function<bool(bool tablet_mode)>& run_settings);
  // 资料管理: opens the menu-board manager unless AppDir has "kvrSETUP.bin".
  void sb_TileClick(const std::function<void()>& open_menu_board);
  // 退出系统: asks, and stops the gateway on Yes.
  void sb_ExitClick();

 private:
  ZqMainPeers peers_;
};

}  // namespace gateway::main_window
