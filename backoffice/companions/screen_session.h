// The screen a companion's dialog is shown on: the host's QApplication, or one
// made for the one call when the host has none. Qt side; only the views and
// the exports include it. The thread of the call.
#pragma once

#include "backoffice/companions/companion_entry.h"

class QApplication;

namespace backoffice::companions {

// Whether a dialog can be shown to a person now: the host's QApplication runs
// on a real screen and this is its thread; or, with none, the environment
// names a display (and no headless Qt platform) and this is the process's main
// thread, where Qt's GUI must run. Never throws.
bool ScreenAvailable();

// Holds a QApplication for one dialog. When the host has none, one is made
// for the call and removed again with this object (the companion is unloaded
// after the call, and the application must not outlive its code). Qt's own
// libraries stay loaded for the rest of the process from the companion's
// first load on: they cannot be unloaded and loaded again safely.
class ScreenSession {
 public:
  ScreenSession();
  ~ScreenSession();
  ScreenSession(const ScreenSession&) = delete;
  ScreenSession& operator=(const ScreenSession&) = delete;

  // False when no application could be had on a real screen (the display
  // named cannot be reached): the dialog is then not shown.
  bool ready() const { return ready_; }

 private:
  QApplication* own_application_ = nullptr;
  bool ready_ = false;
};

// The screen road of a companion whose form is `Form` and whose view, a
// QDialog built as View(Form&), shows it.
template <typename View, typename Form>
ScreenRoad ScreenRoadFor() {
  return ScreenRoad{&ScreenAvailable, [](CompanionForm& form) {
                      ScreenSession session;
                      if (!session.ready()) return;
                      View view(static_cast<Form&>(form));
                      view.exec();
                    }};
}

}  // namespace backoffice::companions
