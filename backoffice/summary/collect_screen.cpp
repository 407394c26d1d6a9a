#include "backoffice/summary/collect_screen.h"

#include "backoffice/common/host/sibling_call.h"
#include "backoffice/summary/collect_dialog.h"
#include "backoffice/summary/collect_view.h"
#include "platform/ui/dialog_look.h"
#include "platform/ui/qt_prompts.h"
#include "platform/ui/screen_session.h"

namespace backoffice::summary {

std::string ShowCollectDialog(
    const common::ModuleSettings& settings, std::string_view params,
    const std::function<void(const std::string& bill_id, std::string& msg)>&
        print) {
  // A host that runs Qt itself (offscreen too) drives its own dialogs; a
  // host without one gets an application for this call on a real screen.
  platform::ui::ScreenSession session(
      platform::ui::ScreenSession::Host::kAnyPlatform);
  if (!session.ready()) return std::string(kNoReturnsAnswer);
  platform::ui::QtPrompts prompts;
  CollectRoad road;
  road.prompts = &prompts;
  road.show = [](TFrm_Collect& form) {
    CollectView view(form);
    // The companions this dialog calls open over it, not over the host.
    const common::CompanionWindow companion_window(
        platform::ui::HandleOf(&view));
    view.exec();
  };
  road.print = print;
  return RunCollectDialog(settings, params, road);
}

}  // namespace backoffice::summary
