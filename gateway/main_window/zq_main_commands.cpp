/*
 * Carries out the main window's commands without any widget code. Dialogs arrive as callables or
 * through the prompts peer, and the gateway is stopped only through request_close. The settings
 * command runs the dialog, reloads the device registry under the request lock, then compares the
 * INI store number with the one held since start. LogFileOf turns a menu item and a time into a
 * dated file under the application directory.
 */
#include "gateway/main_window/zq_main_commands.h"

#include <exception>
#include <string>

#include "gateway/data/app_dir.h"
#include "gateway/data/mobile_mgr.h"
#include "gateway/server/time_text.h"
#include "platform/files/app_dir.h"
#include "platform/files/ini_file.h"
#include "platform/prompt/prompts.h"

namespace gateway::main_window {
namespace {

constexpr std::string_view kCaption = "提示信息";

}  // namespace

// For kYesterday at 2026-01-01 12:00 local time, going back 24 hours gives 20251231, so the path
// is AppDir + "log\KESTRIM20251231.log".
std::filesystem::path LogFileOf(LogItem item,
                                std::chrono::system_clock::time_point now) {
  const bool yesterday =
      item == LogItem::kYesterday || item == LogItem::kYesterdayDebug;
  const std::string day = gateway::server::FormatLocalTime(
      yesterday ? now - std::chrono::hours(24) : now, "%Y%m%d");
  const std::string prefix =
      item == LogItem::kYesterdayDebug ? "log\\DEBUG" : "log\\KESTRIM";
  return platform::files::AppPath(prefix + day + ".log");
}

ZqMainCommands::ZqMainCommands(ZqMainPeers peers) : peers_(std::move(peers)) {}

void ZqMainCommands::sb_xitszClick(
    const std::function<bool(bool tablet_mode)>& run_settings) {
  // A cancelled dialog leaves both the registry and the store number unchecked.
  if (!run_settings(peers_.tablet_mode)) return;
  {
    // The registry is reloaded under the same lock the request side holds, so the reload does not
    // interleave with other holders of that lock.
    const platform::core::MutexLock lock(*peers_.request_lock);
    try {
      peers_.devices->LoadFromFile();
    } catch (const std::exception&) {
      // The registry as read stays; only its write-back failed.
    }
  }
  // Starts from the store number held, so a failed INI read counts as no change.
  std::int64_t store_no = peers_.store_no;
  try {
    store_no = platform::files::IniFile(gateway::data::IniFilePath())
                   .ReadInteger("KESTRIM", "USERID", 0);
  } catch (const std::exception&) {
  }
  if (store_no == peers_.store_no) return;
  peers_.prompts->ShowInfo(
      "账号已变更，需要重新启动接口程序！\r\n并重新同步vortaPad菜谱数据",
      kCaption);
  peers_.request_close();
}

void ZqMainCommands::sb_TileClick(
    const std::function<void()>& open_menu_board) {
  std::error_code error;
  // The error_code overload does not throw; on an error it reports false, so the manager still
  // opens.
  if (std::filesystem::exists(platform::files::AppPath("kvrSETUP.bin"), error))
    return;
  if (open_menu_board) open_menu_board();
}

void ZqMainCommands::sb_ExitClick() {
  if (peers_.prompts->Ask("你确定要退出接口程序吗？", kCaption) ==
      platform::prompt::Answer::kYes) {
    peers_.request_close();
  }
}

}  // namespace gateway::main_window
