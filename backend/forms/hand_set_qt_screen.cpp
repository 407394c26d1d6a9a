/*
 * Runs the service's step function inside a Qt event loop while showing the main form and, where
 * the desktop has one, a tray icon. Run builds the prompts, menus and view on its own stack. It
 * calls step whenever a watched descriptor becomes readable or the delay step last returned
 * expires, and redraws the view after each turn. Run returns false without calling step when there
 * is no screen session or display. It returns true once step returns no delay, and it rethrows
 * anything step throws after the loop has ended.
 */
#include "backend/forms/hand_set_qt_screen.h"

#include <QApplication>
#include <QEventLoop>
#include <QMenu>
#include <QSocketNotifier>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <exception>
#include <memory>
#include <vector>

#include "backend/forms/hand_set_menus.h"
#include "backend/forms/hand_set_view.h"
#include "platform/ui/display.h"
#include "platform/ui/qt_prompts.h"
#include "platform/ui/screen_session.h"

namespace backend {

bool HandSetQtScreen::Run(const HandSetScreenParts& parts,
                          std::span<const int> fds, const Step& step) {
  platform::ui::ScreenSession session(host_);
  // kAnyPlatform skips the display check, which lets the offscreen platform pass. The session
  // itself must be ready for either host.
  if (!session.ready() ||
      (host_ == platform::ui::ScreenSession::Host::kRealScreen &&
       !platform::ui::DisplayAvailable())) {
    return false;
  }
  // Hiding or closing the form must not make Qt quit; the loop below ends only through step.
  QApplication::setQuitOnLastWindowClosed(false);
  platform::ui::QtPrompts prompts;
  HandSetMenus menus(parts, prompts, version_);
  const bool tray = QSystemTrayIcon::isSystemTrayAvailable();
  if (tray) menus.N1Click();  // hidden at start; the tray icon shows it
  HandSetView view(menus);

  std::unique_ptr<QSystemTrayIcon> tray_icon;
  QMenu tray_menu;
  if (tray) {
    tray_icon = std::make_unique<QSystemTrayIcon>(
        view.style()->standardIcon(QStyle::SP_ComputerIcon));
    tray_icon->setToolTip("PAD SERVER");
    QAction* show = tray_menu.addAction(QString::fromUtf8("显示"));
    QObject::connect(show, &QAction::triggered, &view, [&] {
      menus.N1Click();
      view.Redraw();
    });
    QObject::connect(tray_menu.addAction(QString::fromUtf8("退出")),
                     &QAction::triggered, &view,
                     [&] { menus.mbtnCloseMClick(); });
    // The single action is relabelled each time the menu opens, so it reads 隐藏 or 显示 to match the
    // current state.
    QObject::connect(&tray_menu, &QMenu::aboutToShow, &view, [&] {
      show->setText(QString::fromUtf8(menus.state().visible ? "隐藏" : "显示"));
    });
    tray_icon->setContextMenu(&tray_menu);
    QObject::connect(tray_icon.get(), &QSystemTrayIcon::activated, &view,
                     [&](QSystemTrayIcon::ActivationReason reason) {
                       // Only a plain click toggles the form; context-menu, double-click and
                       // middle-click activations are ignored.
                       if (reason != QSystemTrayIcon::Trigger) return;
                       menus.N1Click();
                       view.Redraw();
                       if (menus.state().visible) view.activateWindow();
                     });
    tray_icon->show();
  }

  // The service's loop inside Qt's: a turn whenever a descriptor can be
  // read or the time the last turn asked for has passed.
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  std::exception_ptr failure;
  bool done = false;
  const auto turn = [&] {
    // A notifier or the timer can still fire after quit was requested; done keeps step from
    // running again.
    if (done) return;
    try {
      const auto wait = step();
      if (!wait) {
        done = true;
        loop.quit();
        return;
      }
      view.Redraw();
      // Each turn restarts the single-shot timer, so only the latest delay counts. A readable
      // descriptor can run a turn before the delay ends.
      timer.start(static_cast<int>(wait->count()));
    } catch (...) {
      // The exception is stored rather than thrown through Qt's event dispatch, and it is rethrown
      // once exec returns.
      failure = std::current_exception();
      done = true;
      loop.quit();
    }
  };
  std::vector<std::unique_ptr<QSocketNotifier>> notifiers;
  for (const int fd : fds) {
    auto notifier =
        std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, &view, turn);
    notifiers.push_back(std::move(notifier));
  }
  QObject::connect(&timer, &QTimer::timeout, &view, turn);
  // The first turn runs as soon as the loop starts, before any descriptor or timer has fired.
  QTimer::singleShot(0, &view, turn);
  loop.exec();
  // The tray icon is hidden before any stored failure is rethrown.
  if (tray_icon) tray_icon->hide();
  if (failure) std::rethrow_exception(failure);
  return true;
}

}  // namespace backend
