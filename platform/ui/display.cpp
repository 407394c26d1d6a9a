/*
 * Decides whether a window could reach a person. With no Qt application yet, it reads DISPLAY,
 * WAYLAND_DISPLAY and QT_QPA_PLATFORM. With an application, it checks the application's kind, the
 * calling thread and the platform name. Both paths share the headless-name test.
 */
#include "platform/ui/display.h"

#include <QApplication>
#include <QGuiApplication>
#include <QThread>
#include <cstdlib>
#include <string_view>

#include "platform/ui/display_internal.h"

namespace platform::ui {
namespace internal {

bool IsHeadlessPlatform(std::string_view platform_name) {
  // Only the name before a ';' list or ':' options counts. "offscreen:x" is headless, but
  // "xcb;offscreen" is not, because its first choice is xcb.
  const std::string_view first =
      platform_name.substr(0, platform_name.find_first_of(";:"));
  return first == "offscreen" || first == "minimal";
}

bool EnvironmentNamesDisplay() {
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  if (qpa != nullptr && *qpa != '\0' && IsHeadlessPlatform(qpa)) return false;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') ||
         (wayland != nullptr && *wayland != '\0');
}

std::string PlatformsToTry() {
  const char* asked = std::getenv("QT_QPA_PLATFORM");
  if (asked != nullptr && *asked != '\0') {
    // The asked platform stays first, and offscreen is only its fallback.
    return std::string(asked) + ";offscreen";
  }
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland != nullptr && *wayland != '\0') return "wayland;xcb;offscreen";
  return "xcb;offscreen";
}

}  // namespace internal

bool DisplayAvailable() {
  try {
    QCoreApplication* existing = QCoreApplication::instance();
    if (existing == nullptr) return internal::EnvironmentNamesDisplay();
    if (qobject_cast<QApplication*>(existing) == nullptr) return false;
    // An application that is not a QApplication, or a call from another thread, counts as no
    // display.
    if (QThread::currentThread() != existing->thread()) return false;
    return !internal::IsHeadlessPlatform(
        QGuiApplication::platformName().toStdString());
  } catch (...) {
    return false;
  }
}

}  // namespace platform::ui
