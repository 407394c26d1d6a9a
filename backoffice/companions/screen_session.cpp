/*
 * Decides whether a dialog can be shown: with a host QApplication a display suffices; otherwise
 * the caller must also be the process's main thread.
 */
#include "backoffice/companions/screen_session.h"

#include <unistd.h>

#include <QCoreApplication>

#include "platform/ui/display.h"

namespace backoffice::companions {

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

}  // namespace backoffice::companions
