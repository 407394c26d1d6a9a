/*
 * Puts the collect dialog on a real screen by giving RunCollectDialog a road made of the screen's
 * prompts, the Qt modal view and the caller's print callback.
 */
#include "backoffice/summary/collect_screen.h"

#include "backoffice/common/host/bill_dialog_view.h"
#include "backoffice/summary/collect_dialog.h"
#include "backoffice/summary/collect_view.h"

namespace backoffice::summary {

std::string ShowCollectDialog(
    const common::ModuleSettings& settings, std::string_view params,
    const std::function<void(const std::string& bill_id, std::string& msg)>&
        print) {
  // If no screen can be had, RunOnScreen answers kNoReturnsAnswer. The prompts pointer is valid
  // only while the lambda runs, and RunCollectDialog is called within it.
  return common::RunOnScreen(
      kNoReturnsAnswer, [&](platform::prompt::Prompts& prompts) {
        CollectDialogRoad road;
        road.prompts = &prompts;
        road.show = &common::ShowModal<CollectView, TFrm_Collect>;
        road.print = print;
        return RunCollectDialog(settings, params, road);
      });
}

}  // namespace backoffice::summary
