// For tests that drive the modal dialog a call opens (a library's
// CallDllOperate) the way a person would: a timer hands the dialog to the
// test's steps and reads and closes every message box on the way.
// Tests only; the test's main thread, with a QApplication.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

namespace platform::ui {

// Runs `call` while, every 10 ms, the active modal widget is looked at: a
// message box has its text added to `messages` and is accepted; the dialog
// named `dialog_name` goes to `step`. A dialog still open after a generous
// number of rounds is closed, so that the test fails, not hangs.
inline void RunWithModalSteps(const char* dialog_name,
                              const std::function<void(QWidget&)>& step,
                              std::vector<std::string>& messages,
                              const std::function<void()>& call) {
  int rounds = 0;
  QTimer person;
  person.setInterval(10);
  QObject::connect(&person, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) return;
    if (++rounds > 6000) {
      modal->close();
      return;
    }
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      messages.push_back(box->text().toStdString());
      box->accept();
      return;
    }
    if (modal->objectName() == dialog_name) step(*modal);
  });
  person.start();
  call();
  person.stop();
}

// Clicks `button` once it can be clicked, outside the timer's handler so
// that the timer reaches the message box the click opens. Returns whether
// it clicked.
inline bool ClickWhenEnabled(QPushButton* button) {
  if (!button->isEnabled()) return false;
  QTimer::singleShot(0, button, &QPushButton::click);
  return true;
}

// Enter pressed in `widget`.
inline void PressEnter(QWidget* widget) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
  QApplication::sendEvent(widget, &press);
}

}  // namespace platform::ui
