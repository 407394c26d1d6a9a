#include "platform/ui/notify.h"

#include <sys/uio.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/ui/display.h"
#include "platform/ui/display_internal.h"

namespace platform::ui {
namespace {

std::mutex notify_lock;

// One line "caption: text" in one write, the text not copied; whatever
// stdio holds for standard error goes first.
void WriteToStandardError(std::string_view caption, std::string_view text) {
  std::fflush(stderr);
  iovec parts[4] = {
      {const_cast<char*>(caption.data()), caption.size()},
      {const_cast<char*>(": "), 2},
      {const_cast<char*>(text.data()), text.size()},
      {const_cast<char*>("\n"), 1},
  };
  iovec* part = parts;
  int left = 4;
  while (left > 0) {
    const ssize_t written = ::writev(STDERR_FILENO, part, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // nobody reads it: nothing to show
    }
    auto done = static_cast<std::size_t>(written);
    while (left > 0 && done >= part->iov_len) {
      done -= part->iov_len;
      ++part;
      --left;
    }
    if (left > 0) {
      part->iov_base = static_cast<char*>(part->iov_base) + done;
      part->iov_len -= done;
    }
  }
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
    if (QCoreApplication::instance() == nullptr) {
      // No application and no display named: nothing to show on (the
      // environment read once, not again by DisplayAvailable).
      if (!internal::EnvironmentNamesDisplay()) {
        WriteToStandardError(caption, text);
        return;
      }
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
