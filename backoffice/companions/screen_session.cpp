#include "backoffice/companions/screen_session.h"

#include <dlfcn.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <cstdlib>
#include <string>

#include "platform/ui/display.h"

namespace backoffice::companions {
namespace {

bool IsHeadlessPlatform(const QString& name) {
  return name.startsWith(QLatin1String("offscreen")) ||
         name.startsWith(QLatin1String("minimal"));
}

// The Qt platforms to try, the asked or usual one first, ending with
// "offscreen", so that an unreachable display gives an application without a
// screen (then refused) instead of Qt's fatal error.
std::string PlatformsToTry() {
  const char* asked = std::getenv("QT_QPA_PLATFORM");
  if (asked != nullptr && *asked != '\0') {
    return std::string(asked) + ";offscreen";
  }
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland != nullptr && *wayland != '\0') return "wayland;xcb;offscreen";
  return "xcb;offscreen";
}

// Keeps the library of QApplication, and with it Qt and everything Qt
// loaded, for the rest of the process. A companion is unloaded after each
// call, but Qt's libraries (and theirs) keep process-wide state that does not
// survive being unloaded and loaded again.
bool KeepQtLoaded() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&QApplication::exec), &info) == 0 ||
      info.dli_fname == nullptr) {
    return false;
  }
  return ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) !=
         nullptr;
}

// As soon as the companion is loaded.
[[maybe_unused]] const bool qt_kept = KeepQtLoaded();

}  // namespace

bool ScreenAvailable() {
  try {
    if (QCoreApplication::instance() != nullptr) {
      return platform::ui::DisplayAvailable();
    }
    return platform::ui::DisplayAvailable() && ::gettid() == ::getpid();
  } catch (...) {
    return false;
  }
}

ScreenSession::ScreenSession() {
  if (QCoreApplication::instance() != nullptr) {
    ready_ = platform::ui::DisplayAvailable();
    return;
  }
  if (::gettid() != ::getpid()) return;
  // QApplication keeps references to argc and argv for its whole life.
  static std::string platforms;
  static char program[] = "qvCompanion";
  static char platform_option[] = "-platform";
  static char* argv[4] = {};
  static int argc = 3;
  platforms = PlatformsToTry();
  argv[0] = program;
  argv[1] = platform_option;
  argv[2] = platforms.data();
  argc = 3;
  own_application_ = new QApplication(argc, argv);
  ready_ = !IsHeadlessPlatform(QGuiApplication::platformName());
}

ScreenSession::~ScreenSession() { delete own_application_; }

}  // namespace backoffice::companions
