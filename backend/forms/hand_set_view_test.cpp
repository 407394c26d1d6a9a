// The back-end's forms on Qt's offscreen platform: the wiring between the
// widgets and the models.
#include "backend/forms/hand_set_view.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <stdexcept>

#include "backend/forms/base_info_view.h"
#include "backend/forms/hand_set_qt_screen.h"
#include "backend/service/hand_set_list.h"
#include "backend/service/request_log.h"
#include "backend/service/run_list.h"
#include "platform/files/atomic_file.h"
#include "platform/prompt/prompts_fake.h"

namespace backend {
namespace {

namespace fs = std::filesystem;

class HandSetViewTest : public testing::Test {
 protected:
  // A single QApplication serves the whole test binary. It is created once, on the offscreen
  // platform, and never deleted.
  static void SetUpTestSuite() {
    if (QCoreApplication::instance() != nullptr) return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // argc and argv are static because QApplication keeps references to them for as long as it
    // lives.
    static int argc = 1;
    static char program[] = "hand_set_view_test";
    static char* argv[] = {program, nullptr};
    new QApplication(argc, argv);
  }
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qv-hv-XXXXXX").string();
    // mkdtemp replaces XXXXXX in place, so it needs a mutable copy; each test gets a fresh
    // directory.
    dir_ = ::mkdtemp(pattern.data());
    ::setenv("QV_SECRET_KEY_FILE", (dir_ / "qvsecret.key").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("QV_SECRET_KEY_FILE");
    ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(dir_);
  }

  fs::path dir_;
  RunList run_list_{platform::core::SystemClock::Instance()};
  RequestLog request_log_;
  HandSetList hand_sets_;
  HandSetSettings settings_;
  // parts_ copies dir_ while dir_ is still empty, before SetUp fills it; each test therefore sets
  // parts_.app_dir itself.
  HandSetScreenParts parts_{run_list_, request_log_, hand_sets_, settings_,
                            dir_,      {},           {}};
  platform::prompt::FakePrompts prompts_;
};

TEST_F(HandSetViewTest, RunListKeepsABoundedNumberOfRows) {
  parts_.app_dir = dir_;
  // There are two handsets, and the second logs in, so row 1's operator column reads 1001.
  hand_sets_.Reset({{"1", "", "", "1"}, {"2", "", "", "1"}});
  hand_sets_.RecordLogin(2, "0002", "1001");
  HandSetMenus menus(parts_, prompts_, "1.0.0.0");
  HandSetView view(menus);
  auto* runs = view.findChild<QTreeWidget*>("LstvRunInfo");
  auto* hands = view.findChild<QTreeWidget*>("LstvHandInfo");
  ASSERT_TRUE(runs && hands);
  EXPECT_EQ(hands->topLevelItemCount(), 2);
  EXPECT_EQ(hands->topLevelItem(1)->text(2), "1001");

  const int extra = 5;
  // Adds kMaxRunRows + 5 rows and redraws every 400, so trimming happens over several redraws
  // rather than once at the end.
  for (std::size_t i = 0; i < RunList::kMaxRunRows + extra; ++i) {
    run_list_.AddRunInfo("系统", "row " + std::to_string(i + 1));
    if (i % 400 == 0) view.Redraw();  // drawn as the service runs
  }
  view.Redraw();
  EXPECT_EQ(runs->topLevelItemCount(), static_cast<int>(RunList::kMaxRunRows));
  // The first 5 rows were trimmed, so the oldest row kept is number 6.
  EXPECT_EQ(runs->topLevelItem(0)->text(0), QString::number(extra + 1));
  EXPECT_EQ(runs->topLevelItem(runs->topLevelItemCount() - 1)->text(3),
            QString::fromStdString(
                "row " + std::to_string(RunList::kMaxRunRows + extra)));

  menus.mbtnClearLogClick();
  view.Redraw();
  EXPECT_EQ(runs->topLevelItemCount(), 0);
  run_list_.AddRunInfo("系统", "after");
  view.Redraw();
  ASSERT_EQ(runs->topLevelItemCount(), 1);
  // After clearing, numbering restarts at 1 and the list is drawn anew.
  EXPECT_EQ(runs->topLevelItem(0)->text(0), "1");
}

TEST_F(HandSetViewTest, SettingsMenuOpensTheSettingsDialog) {
  parts_.app_dir = dir_;
  platform::files::WriteFileAtomically(dir_ / "SystemSet" / "handSet.ini",
                                       "[HandSetInfo]\r\nServerName=db1\r\n");
  settings_.ServerName = "db1";
  settings_.Psd = "s3cret";
  HandSetMenus menus(parts_, prompts_, "1.0.0.0");
  HandSetView view(menus);
  auto* action = view.findChild<QAction*>("mbtnConnect");
  ASSERT_TRUE(action);
  bool seen = false;
  // exec runs a nested loop, and this zero-delay timer fires inside it while the dialog is modal.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_TRUE(dialog);
    seen = true;
    EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("基本设置"));
    auto* server = dialog->findChild<QLineEdit*>("edtServer");
    auto* psd = dialog->findChild<QLineEdit*>("edtPsd");
    ASSERT_TRUE(server && psd);
    EXPECT_EQ(server->text(), "db1");
    EXPECT_EQ(psd->text(), "********");  // the mask, not the password
    EXPECT_EQ(psd->echoMode(), QLineEdit::Password);
    server->setText("db2");
    // setText does not emit textEdited, so the test emits it by hand to reach the form the way a
    // typed edit would.
    emit server->textEdited("db2");
    dialog->findChild<QPushButton*>("btnOk")->click();
  });
  action->trigger();
  // trigger returns only after the dialog has closed, so seen shows the callback ran inside the
  // dialog's loop.
  EXPECT_TRUE(seen);
  EXPECT_EQ(settings_.ServerName, "db2");
  // The untouched password keeps its stored value, even though the box showed only the mask.
  EXPECT_EQ(settings_.Psd, "s3cret");
  // OK also wrote the changed server to the ini file.
  EXPECT_NE(platform::files::ReadFile(dir_ / "SystemSet" / "handSet.ini")
                .find("ServerName=db2"),
            std::string::npos);
}

TEST_F(HandSetViewTest, ScreenRunsTheServiceLoopWhenADescriptorWakesIt) {
  parts_.app_dir = dir_;
  // In a non-blocking eventfd, writing 1 makes it readable and reading resets the counter.
  const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  ASSERT_GE(fd, 0);
  const int fds[] = {fd};
  const auto signal = [fd] {
    const std::uint64_t one = 1;
    EXPECT_EQ(::write(fd, &one, sizeof one), 8);
  };
  int turns = 0;
  // No timer could end it: the loop waits an hour between turns.
  const HandSetScreen::Step step =
      [&]() -> std::optional<std::chrono::milliseconds> {
    std::uint64_t count = 0;
    // Draining the counter keeps the descriptor unreadable until it is signalled again.
    [[maybe_unused]] const ssize_t got = ::read(fd, &count, sizeof count);
    // The third turn ends the loop. Each earlier turn signals the descriptor, so the next turn
    // comes from the notifier rather than the hour-long timer.
    if (++turns == 3) return std::nullopt;
    signal();
    return std::chrono::hours(1);
  };
  HandSetQtScreen screen("1.0.0.0",
                         platform::ui::ScreenSession::Host::kAnyPlatform);
  EXPECT_TRUE(screen.Run(parts_, fds, step));
  EXPECT_EQ(turns, 3);

  // What the service's loop throws ends the screen's and comes out of it.
  EXPECT_THROW(screen.Run(parts_, fds,
                          []() -> std::optional<std::chrono::milliseconds> {
                            throw std::runtime_error("gateway ended");
                          }),
               std::runtime_error);

  // Without a person to see it (the offscreen platform) nothing runs.
  HandSetQtScreen real("1.0.0.0");
  // On the offscreen platform the real-screen host finds no display, so Run returns false before
  // calling step and turns stays at 3.
  EXPECT_FALSE(real.Run(parts_, fds, [&] {
    ++turns;
    return std::optional<std::chrono::milliseconds>();
  }));
  EXPECT_EQ(turns, 3);
  ::close(fd);
}

}  // namespace
}  // namespace backend
