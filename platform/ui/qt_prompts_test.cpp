/*
 * Tests QtPrompts on Qt's offscreen platform by playing the person. Before each prompt call,
 * WhenModalShows arms a timer; the dialog's own exec() loop runs it, and its callback records what
 * the dialog shows and then clicks, presses or closes, which ends exec(). The recorded values are
 * checked after the call returns. The last test checks that NewPromptsForDisplay on the offscreen
 * platform gives prompts that only write to the sink and answer at once.
 */
#include "platform/ui/qt_prompts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

namespace platform::ui {
namespace {

using prompt::Answer;

// Qt on its offscreen platform, one application for the test process.
class QtPromptsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (QCoreApplication::instance() != nullptr) return;
    // The platform must be set before the QApplication is made, since it is chosen at
    // construction; argc and argv are static because QApplication keeps references to them.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char program[] = "qt_prompts_test";
    static char* argv[] = {program, nullptr};
    new QApplication(argc, argv);
  }

  // Runs `act` on the modal box as soon as it is shown (the box's own event
  // loop runs the timer; nothing sleeps).
  static void WhenModalShows(std::function<void(QWidget*)> act) {
    // The timer is heap-allocated and removed with deleteLater because the callback stops and
    // discards its own timer from inside its timeout signal.
    auto* timer = new QTimer;
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
      QWidget* modal = QApplication::activeModalWidget();
      // Until exec() has shown the dialog there may be no active modal widget, or one not yet
      // visible; the zero interval retries on every pass of the event loop.
      if (modal == nullptr || !modal->isVisible()) return;
      // Stopping first makes `act` run only once, for the first dialog.
      timer->stop();
      timer->deleteLater();
      act(modal);
    });
    timer->start();
  }
};

TEST_F(QtPromptsTest, ShowInfoShowsTextAndCaptionWithOneOkButtonAndNoIcon) {
  QString title, text;
  // The starting values differ from the expected ones, so the checks fail if the callback never
  // ran.
  QMessageBox::Icon icon = QMessageBox::Information;
  qsizetype buttons = 0;
  WhenModalShows([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    title = box->windowTitle();
    text = box->text();
    icon = box->icon();
    buttons = box->buttons().size();
    box->button(QMessageBox::Ok)->click();
  });
  QtPrompts prompts;
  prompts.ShowInfo("系统没有发现指定模块[qvSq.dll].", "提示信息.");
  EXPECT_EQ(title.toStdString(), "提示信息.");
  EXPECT_EQ(text.toStdString(), "系统没有发现指定模块[qvSq.dll].");
  EXPECT_EQ(icon, QMessageBox::NoIcon);
  EXPECT_EQ(buttons, 1);
}

TEST_F(QtPromptsTest, AskAnswersWhatThePersonChose) {
  struct Case {
    const char* why;
    std::function<void(QMessageBox*)> choose;
    Answer want;
  };
  const std::vector<Case> cases = {
      {"Yes clicked",
       [](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); },
       Answer::kYes},
      {"No clicked",
       [](QMessageBox* box) { box->button(QMessageBox::No)->click(); },
       Answer::kNo},
      {"Esc pressed",
       [](QMessageBox* box) {
         // Esc sent to the box triggers its escape button, No.
         QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QApplication::sendEvent(box, &escape);
       },
       Answer::kNo},
      {"window closed", [](QMessageBox* box) { box->close(); }, Answer::kNo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Reset per case so one case's result cannot satisfy the next.
    bool yes_is_default = false;
    QMessageBox::Icon icon = QMessageBox::Question;
    WhenModalShows([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      yes_is_default = box->defaultButton() == box->button(QMessageBox::Yes);
      icon = box->icon();
      c.choose(box);
    });
    QtPrompts prompts;
    EXPECT_EQ(prompts.Ask("您没有权限进行此操作,是否通过其他用户进行此操作?",
                          "提示信息."),
              c.want);
    EXPECT_TRUE(yes_is_default);
    EXPECT_EQ(icon, QMessageBox::NoIcon);
  }
}

TEST_F(QtPromptsTest, InputReturnsTheTypedTextOrNothingWhenCancelled) {
  QString label, prefilled, title;
  WhenModalShows([&](QWidget* modal) {
    auto* dialog = qobject_cast<QInputDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    title = dialog->windowTitle();
    label = dialog->labelText();
    prefilled = dialog->textValue();
    // Setting the value and then accepting stands for typing and pressing OK.
    dialog->setTextValue("推荐菜");
    dialog->accept();
  });
  QtPrompts prompts;
  EXPECT_EQ(prompts.Input("请输入按钮名称", "注意", "旧名"), "推荐菜");
  EXPECT_EQ(title.toStdString(), "请输入按钮名称");
  EXPECT_EQ(label.toStdString(), "注意");
  EXPECT_EQ(prefilled.toStdString(), "旧名");

  // A new timer is needed for the second call, because the first one removed itself after acting.
  WhenModalShows(
      [](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
  EXPECT_EQ(prompts.Input("请输入按钮名称", "注意", "旧名"), std::nullopt);
}

// QT_QPA_PLATFORM is offscreen here, so DisplayAvailable() is false and the headless prompts are
// returned.
TEST_F(QtPromptsTest, ForOffscreenRunsGivesPromptsThatNeverWait) {
  std::vector<std::string> lines;
  auto prompts = NewPromptsForDisplay(
      nullptr, [&lines](std::string_view line) { lines.emplace_back(line); });
  prompts->ShowInfo("A1 结帐完成", "提示信息.");
  // The headless Ask answers No without waiting and logs the caption, the text and "-> No".
  EXPECT_EQ(prompts->Ask("是否积分?", "提示信息."), Answer::kNo);
  EXPECT_EQ(lines, (std::vector<std::string>{"提示信息.: A1 结帐完成",
                                             "提示信息.: 是否积分? -> No"}));
}

}  // namespace
}  // namespace platform::ui
