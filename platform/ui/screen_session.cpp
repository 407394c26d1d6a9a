#include "platform/ui/screen_session.h"

#include <dlfcn.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <cstdlib>
#include <string>

#include "platform/ui/display.h"
#include "platform/ui/display_internal.h"

namespace platform::ui {
namespace {


// Keeps the library of QApplication, and with it Qt and everything Qt
// loaded, for the rest of the process. A library is unloaded after each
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

// As soon as the library is loaded.
[[maybe_unused]] const bool qt_kept = KeepQtLoaded();

}  // namespace

ScreenSession::ScreenSession(Host host) {
  if (QCoreApplication::instance() != nullptr) {
    ready_ = host == Host::kAnyPlatform
                 ? qobject_cast<QApplication*>(QCoreApplication::instance()) !=
                       nullptr
                 : DisplayAvailable();
    return;
  }
  if (::gettid() != ::getpid() || !internal::EnvironmentNamesDisplay()) {
    return;
  }
  // QApplication keeps references to argc and argv for its whole life.
  static std::string platforms;
  static char program[] = "qvDialog";
  static char platform_option[] = "-platform";
  static char* argv[4] = {};
  static int argc = 3;
  platforms = internal::PlatformsToTry();
  argv[0] = program;
  argv[1] = platform_option;
  argv[2] = platforms.data();
  argc = 3;
  own_application_ = new QApplication(argc, argv);
  ready_ = !internal::IsHeadlessPlatform(
      QGuiApplication::platformName().toStdString());
}

ScreenSession::~ScreenSession() { delete own_application_; }

}  // namespace platform::ui
