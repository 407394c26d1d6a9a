// One run of the checkout dialog behind CallDllOperate: the parameters read,
// the module's connection opened, the form made and shown by the caller's
// screen road, the hold released, and the answer for the caller. No Qt
// (the road brings the screen); the thread of the call.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "backoffice/checkout/pay_bill_form.h"
#include "backoffice/common/data/module_settings.h"
#include "platform/prompt/prompts.h"

namespace backoffice::checkout {

// "MODE;BILL;" (common::ParseEntryParams).
using CheckoutParams = common::EntryParams;
inline CheckoutParams ParseCheckoutParams(std::string_view params) {
  return common::ParseEntryParams(params);
}

// The answers of the dialog: a settlement committed during the run, or not.
inline constexpr std::string_view kSettledAnswer = "0;";
inline constexpr std::string_view kNoReturnsAnswer = "1;no returns.";

// How the dialog reaches the person.
struct CheckoutRoad {
  platform::prompt::Prompts* prompts = nullptr;  // must outlive the run
  std::function<void(TFrm_QueryDlg&)> query;     // none: through prompts
  // Shows the form modally and returns when it has closed.
  std::function<void(TFrm_PayBill&)> show;
  // PrintPayBills of this library.
  std::function<void(const std::string& bill_id, std::string& msg)> print;
  // Shows the member code dialog modally; none: it is cancelled.
  std::function<void(TFrm_wshPsd&)> member_code;
};

// Runs the dialog for `settings` (filled by the entry call) and `params`:
// kSettledAnswer when a bill was settled while it was open, else
// kNoReturnsAnswer (also when the counter is unknown: the dialog ends at
// once). Throws platform::db::DbError when the database cannot be opened.
std::string RunCheckoutDialog(common::ModuleSettings settings,
                              std::string_view params,
                              const CheckoutRoad& road);

}  // namespace backoffice::checkout
