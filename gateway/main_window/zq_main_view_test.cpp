// The main window's view on Qt's offscreen platform over a real gateway
// model: what it draws, the popup's log files, the buttons' wiring and the
// end of the window with the model.
#include "gateway/main_window/zq_main_view.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <thread>

#include "gateway/data/mobile_mgr.h"
#include "gateway/data/temp_app_dir_fake.h"
#include "platform/msg/window.h"
#include "platform/prompt/prompts_fake.h"
#include "platform/ui/offscreen_app_testing.h"

namespace gateway::main_window {
namespace {

using platform::ui::FindChild;

// Builds a real TfrmZQMain over a temporary app directory, a message window and two empty
// registries, and runs FormCreate and FormShow in that order, which the view's constructor
// requires before it is given the form.
class ZqMainViewTest : public ::testing::Test {
 protected:
  // Qt widgets need an application before any is made, so one offscreen application is ensured
  // once for the whole suite.
  static void SetUpTestSuite() { platform::ui::EnsureOffscreenApplication(); }

  ZqMainViewTest() {
    gateway::server::ZqProgramValues values;
    values.port_override = 0;  // any free port
    form_ = std::make_unique<gateway::server::TfrmZQMain>(
        window_, devices_, relay_devices_, values, std::vector<std::string>{});
    form_->FormCreate();
    form_->FormShow();
  }

  // Recording hooks stand in for the desktop: opened log files go to `opened_`, settings runs to
  // `settings_runs_`, and questions go to the fake prompts, whose queued answers drive the Exit
  // test.
  ZqMainViewHooks Hooks() {
    ZqMainViewHooks hooks;
    hooks.prompts = &prompts_;
    hooks.open_file = [this](const std::filesystem::path& file) {
      opened_.push_back(file);
    };
    hooks.run_settings = [this](QWidget*, bool tablet_mode) {
      settings_runs_.push_back(tablet_mode);
      // False makes every settings run count as cancelled.
      return false;
    };
    return hooks;
  }

  // Members are destroyed in reverse order, so `form_` goes before the registries and window it
  // refers to, and the app directory, declared first, outlives them all.
  gateway::data::TempAppDir app_;
  platform::msg::Window window_ = platform::msg::Window::Create();
  gateway::data::TMobileMgr devices_;
  gateway::data::TMobileMgr relay_devices_;
  std::unique_ptr<gateway::server::TfrmZQMain> form_;
  platform::prompt::FakePrompts prompts_;
  std::vector<std::filesystem::path> opened_;
  std::vector<bool> settings_runs_;
};

TEST_F(ZqMainViewTest, DrawsTheModelAndOpensTheLogsOfThePopup) {
  ZqMainView view(*form_, devices_, Hooks());
  view.show();
  // Lines go straight into the model; the test calls Refresh itself rather than waiting for the
  // view's timer.
  form_->AddRequestLine("12:00:01.000 login 1001");
  form_->AddClientRow("127.0.0.1:5000", "活动");
  view.Refresh();
  EXPECT_EQ(view.windowTitle().toStdString(), form_->state().caption);
  // An rfind from position 0 that returns 0 means the caption starts with that prefix.
  EXPECT_EQ(view.windowTitle().toStdString().rfind("接口服务[", 0), 0u);
  EXPECT_TRUE(FindChild<QPlainTextEdit>(view, "Memo1")
                  ->toPlainText()
                  .contains("login 1001"));
  EXPECT_TRUE(FindChild<QPlainTextEdit>(view, "Memo2")
                  ->toPlainText()
                  .contains(QString::fromUtf8("电子菜谱接口")));
  QTreeWidget* clients = FindChild<QTreeWidget>(view, "lvClient");
  ASSERT_EQ(clients->topLevelItemCount(), 1);
  // Column 1 of the connection row holds the status text given to AddClientRow.
  EXPECT_EQ(clients->topLevelItem(0)->text(1).toStdString(), "活动");

  auto* popup = FindChild<QMenu>(view, "pmLog");
  ASSERT_NE(popup, nullptr);
  // The popup's first action is a title item and stays disabled.
  EXPECT_FALSE(popup->actions().front()->isEnabled());  // 日志查看
  // The four log items are triggered in order, so `opened_` holds today's request log, today's
  // device log, yesterday's request log and yesterday's device log.
  for (const char* name : {"nCpTody", "nDevicetoday", "nCpyes", "nDeviceYes"})
    FindChild<QAction>(*popup, name)->trigger();
  ASSERT_EQ(opened_.size(), 4u);
  // Today's two items open one and the same file.
  EXPECT_EQ(opened_[0], opened_[1]);
  EXPECT_EQ(opened_[0].parent_path(), app_.path() / "log");
  EXPECT_NE(form_->DayLogName().find(opened_[0].filename().string()),
            std::string::npos);
  EXPECT_NE(opened_[2], opened_[0]);
  EXPECT_NE(opened_[3].filename().string().find("DEBUG"), std::string::npos);

  // The settings button runs settings once, not in tablet mode.
  FindChild<QPushButton>(view, "sb_xitsz")->click();
  EXPECT_EQ(settings_runs_, std::vector<bool>{false});
  // The frame does not close the window.
  EXPECT_FALSE(view.close());
}

TEST_F(ZqMainViewTest, MenuBoardButtonOpensTheManagerWithItsTwoPages) {
  ZqMainView view(*form_, devices_, Hooks());
  view.show();
  QString caption;
  QStringList tabs;
  // The manager is modal: it is looked at, and closed, from the loop that
  // its opening runs.
  QTimer::singleShot(0, &view, [&] {
    // The zero-delay timer fires inside the modal loop that the click starts; if no dialog opened,
    // the click has already returned and there is nothing to look at.
    auto* manager = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (manager == nullptr) return;  // nothing opened: the click returned
    caption = manager->windowTitle();
    if (auto* pages = manager->findChild<QTabWidget*>("pcPages")) {
      for (int i = 0; i < pages->count(); ++i) tabs << pages->tabText(i);
    }
    // Rejecting ends the dialog's modal loop, so the click returns and the checks below run.
    manager->reject();
  });
  FindChild<QPushButton>(view, "sb_Tile")->click();
  EXPECT_EQ(caption.toStdString(), "电子菜牌管理");
  EXPECT_EQ(tabs, (QStringList{QString::fromUtf8("菜品图片"),
                               QString::fromUtf8("多菜谱")}));
  // Once the click has returned, no modal widget may be left open.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(ZqMainViewTest, ExitStopsTheGatewayAndTheWindowGoesWithIt) {
  ZqMainView view(*form_, devices_, Hooks());
  view.show();
  // The model's message loop runs on a thread of its own, as it does in the program.
  std::thread loop([this] { form_->Run(); });
  // The first Exit is answered No: the gateway keeps running and the window stays.
  prompts_.QueueAnswer(platform::prompt::Answer::kNo);
  FindChild<QPushButton>(view, "sb_Exit")->click();
  EXPECT_FALSE(form_->terminated());
  prompts_.QueueAnswer(platform::prompt::Answer::kYes);
  FindChild<QPushButton>(view, "sb_Exit")->click();
  // After the Yes answer Run returns, so join does not hang.
  loop.join();  // the model's orderly stop
  // Refresh sees the terminated model and closes the window, which is why it is no longer visible.
  view.Refresh();
  EXPECT_FALSE(view.isVisible());
}

}  // namespace
}  // namespace gateway::main_window
