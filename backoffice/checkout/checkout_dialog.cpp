/*
 * Runs one checkout dialog from start to finish on the calling thread. It parses "MODE;BILL;",
 * copies the mode into the settings, and opens the module's TDm. It builds the companions and a
 * TFrm_PayBill wired to the road's screen functions, then loads the bill. The form is shown
 * through the road unless loading already closed it. Finally the form's settled flag is mapped to
 * one of the two answers.
 */
#include "backoffice/checkout/checkout_dialog.h"

#include <thread>

#include "backoffice/checkout/checkout_companions.h"
#include "backoffice/common/data/dm.h"
#include "backoffice/common/data/module_settings.h"

namespace backoffice::checkout {

std::string RunCheckoutDialog(common::ModuleSettings settings,
                              std::string_view params,
                              const CheckoutRoad& road) {
  const CheckoutParams call = ParseCheckoutParams(params);
  // The mode from the parameters overrides the entry call's CallMode before TDm takes the
  // settings.
  settings.CallMode = call.mode;
  common::TDm dm(std::move(settings), *road.prompts);
  SiblingCompanions companions(dm.settings(), dm.prompts());
  TFrm_PayBill form(CheckoutServices{
      .settings = dm.settings(),
      .conn = dm.Conn(),
      .prompts = dm.prompts(),
      .companions = companions,
      .query = road.query,
      .print = road.print,
      .member_code = road.member_code,
      .pause =
          [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); },
      .late_connection =
          [spec = common::ConnectionSpecOf(dm.settings())] {
            // Each call opens a new connection on the module's connection spec with the busy
            // timeout raised to kLateStoreTime.
            platform::db::ConnectionSpec late = spec;
            late.busy_timeout_ms = static_cast<int>(
                std::chrono::milliseconds(kLateStoreTime).count());
            return platform::db::Connection::Open(late);
          }});
  form.CreateForBill(call.bill_value, call.mode);
  // When CreateForBill has already closed the form, as for an unknown counter, nothing is shown;
  // FormClose runs only if the form is still open afterwards.
  if (!form.state().closed && road.show) road.show(form);
  if (!form.state().closed) form.FormClose();
  return std::string(form.state().settled ? kSettledAnswer : kNoReturnsAnswer);
}

}  // namespace backoffice::checkout
