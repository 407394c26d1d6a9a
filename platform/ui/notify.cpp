#include "platform/ui/notify.h"

#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/ui/display.h"
#include "platform/ui/display_internal.h"

namespace platform::ui {
namespace {

std::mutex notify_lock;

void WriteToStandardError(std::string_view caption, std::string_view text) {
  std::string line;
  line.reserve(caption.size() + text.size() + 3);
  line.append(caption).append(": ").append(text).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}


// Starts the process's QApplication for a library whose host has none. Only on
// the process's main thread, as Qt requires. It is kept for the rest of the
// process (Qt allows one per process and the next notice needs it again).
void StartApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  if (gettid() != getpid()) return;
  static std::string platforms = internal::PlatformsToTry();
  static char program[] = "qv";
  static char platform_option[] = "-platform";
  static char* argv[] = {program, platform_option, platforms.data(), nullptr};
  static int argc = 3;
  new QApplication(argc, argv);
}

}  // namespace

void NotifyUser(std::string_view caption, std::string_view text) {
  std::lock_guard<std::mutex> hold(notify_lock);
  try {
    if (QCoreApplication::instance() == nullptr &&
        internal::EnvironmentNamesDisplay()) {
      StartApplication();
    }
    if (!DisplayAvailable() || QCoreApplication::instance() == nullptr) {
      WriteToStandardError(caption, text);
      return;
    }
    QMessageBox box(
        QMessageBox::NoIcon,
        QString::fromUtf8(caption.data(),
                          static_cast<qsizetype>(caption.size())),
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
        QMessageBox::Ok);
    box.exec();
  } catch (...) {
    WriteToStandardError(caption, text);
  }
}

}  // namespace platform::ui
