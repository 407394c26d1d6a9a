// The screen a companion's dialog is shown on: the host's QApplication on a
// real screen, or one made for the one call when the host has none
// (platform::ui::ScreenSession). Qt side; only the views and the exports
// include it. The thread of the call.
#pragma once

#include "backoffice/companions/companion_entry.h"
#include "platform/ui/screen_session.h"

namespace backoffice::companions {

// Whether a dialog can be shown to a person now: the host's QApplication runs
// on a real screen and this is its thread; or, with none, the environment
// names a display (and no headless Qt platform) and this is the process's main
// thread, where Qt's GUI must run. Never throws.
bool ScreenAvailable();

using platform::ui::ScreenSession;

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
