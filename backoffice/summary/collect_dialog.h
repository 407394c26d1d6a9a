// One run of the summary dialog behind CallDllOperate: the parameters read,
// the module's connection opened, the form made and shown by the caller's
// screen road, the hand-over to the checkout after it closed, and the answer
// for the caller. No Qt (the road brings the screen); the thread of the call.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "backoffice/common/data/module_settings.h"
#include "backoffice/common/host/companions.h"
#include "backoffice/summary/collect_form.h"
#include "platform/prompt/prompts.h"

namespace backoffice::summary {

// The answers of the dialog: a total committed during the run, or not.
inline constexpr std::string_view kCollectedAnswer = "0;";
inline constexpr std::string_view kNoReturnsAnswer = "1;no returns.";

// How the dialog reaches the person.
struct CollectDialogRoad {
  platform::prompt::Prompts* prompts = nullptr;  // must outlive the run
  // Shows the form modally and returns when it has closed.
  std::function<void(TFrm_Collect&)> show;
  // PrintCollectBills of this library.
  std::function<void(const std::string& bill_id, std::string& msg)> print;
  // The companions; none: those of the host folder (CallSiblingDll).
  common::Companions* companions = nullptr;
  // The RF reads of method 2; none: the reader's library of the host
  // folder.
  std::function<std::unique_ptr<RfCardRead>(int port)> rf_reader;
};

// Runs the dialog for `settings` (filled by the entry call) and `params`
// ("MODE;BILL;"): kCollectedAnswer when a bill was totalled while it was
// open, else kNoReturnsAnswer (also when the counter is unknown: the dialog
// ends at once). Throws platform::db::DbError when the database cannot be
// opened.
std::string RunCollectDialog(common::ModuleSettings settings,
                             std::string_view params,
                             const CollectDialogRoad& road);

}  // namespace backoffice::summary
