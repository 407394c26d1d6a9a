// ZqMainView: the gateway's main window on screen ("电子菜谱"): the button
// row, the connection list `lvClient` with its log popup, the request panel
// `Memo1` and the notice panel `Memo2`, the caption of the model, and the
// tray icon it hides to. A thin view over TfrmZQMain, whose message loop
// runs on a thread of its own meanwhile; Refresh draws what the model holds.
// GUI thread only.
#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gateway/main_window/zq_main_commands.h"
#include "gateway/server/zq_main_form.h"

class QPlainTextEdit;
class QSystemTrayIcon;
class QTimer;
class QTreeWidget;

namespace platform::prompt {
class Prompts;
}

namespace gateway::settings {
class ZqSettingsView;
}

namespace gateway::main_window {

// What others build and the program wires in.
struct ZqMainViewHooks {
  // Adds the pages built elsewhere (menu-board pictures, menus) to the
  // settings dialog before it is shown.
  std::function<void(gateway::settings::ZqSettingsView&)> add_settings_pages;
  // Opens the payment settings dialog modally.
  std::function<void()> open_pay_settings;
  // Opens the menu-board manager modally over `parent` (default: the
  // manager's pages over the gateway's request lock).
  std::function<void(QWidget* parent)> open_menu_board;
  // Opens a log file (default: the desktop's handler of the file).
  std::function<void(const std::filesystem::path&)> open_file;
  // Shows the settings dialog modally and returns whether it ended with OK
  // (default: the settings form over the gateway's registry and payment
  // list).
  std::function<bool(QWidget* parent, bool tablet_mode)> run_settings;
  // The questions and notices of the commands (default: Qt boxes over the
  // window). Must outlive the view.
  platform::prompt::Prompts* prompts = nullptr;
};

class ZqMainView final : public QMainWindow {
 public:
  // `form` has run FormCreate and FormShow; `devices` is its main registry.
  // Both must outlive the view.
  ZqMainView(gateway::server::TfrmZQMain& form,
             gateway::data::TMobileMgr& devices, ZqMainViewHooks hooks = {},
             QWidget* parent = nullptr);
  ~ZqMainView() override;

  // Draws the model's caption, panels and list; closes the window once the
  // model has terminated. The view's timer calls it twice a second.
  void Refresh();
  // The popup's log items and the buttons.
  void OpenLog(LogItem item);
  void Settings();
  void MenuBoard();
  void Minimise();
  void Exit();

 protected:
  // The window is not closed by its frame: it goes to the tray instead.
  void closeEvent(QCloseEvent* event) override;

 private:
  bool RunSettings(bool tablet_mode);

  gateway::server::TfrmZQMain& form_;
  gateway::data::TMobileMgr& devices_;
  ZqMainViewHooks hooks_;
  std::unique_ptr<platform::prompt::Prompts> prompts_;
  std::unique_ptr<ZqMainCommands> commands_;
  QPlainTextEdit* upper_ = nullptr;
  QPlainTextEdit* lower_ = nullptr;
  QTreeWidget* clients_ = nullptr;
  QSystemTrayIcon* tray_ = nullptr;
  QTimer* timer_ = nullptr;
  gateway::server::ZqMainState shown_;
  bool closing_ = false;
};

}  // namespace gateway::main_window
