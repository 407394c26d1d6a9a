/*
 * Connects the Qt screen to the checkout run. Inside common::RunOnScreen, which also receives
 * kNoReturnsAnswer, it takes the Prompts that RunOnScreen supplies. It builds a CheckoutRoad of
 * the Qt query dialog, a modal PayBillView, the member code dialog and the caller's print
 * function, then runs RunCheckoutDialog with that road.
 */
#include "backoffice/checkout/checkout_screen.h"

#include "backoffice/checkout/checkout_dialog.h"
#include "backoffice/checkout/member_code_view.h"
#include "backoffice/checkout/pay_bill_view.h"
#include "backoffice/checkout/query_dlg_view.h"
#include "backoffice/common/host/bill_dialog_view.h"

namespace backoffice::checkout {

std::string ShowCheckoutDialog(
    const common::ModuleSettings& settings, std::string_view params,
    const std::function<void(const std::string& bill_id, std::string& msg)>&
        print) {
  return common::RunOnScreen(
      kNoReturnsAnswer, [&](platform::prompt::Prompts& prompts) {
        CheckoutRoad road;
        road.prompts = &prompts;
        road.query = &ShowQueryDlg;
        road.show = &common::ShowModal<PayBillView, TFrm_PayBill>;
        road.print = print;
        road.member_code = &ShowMemberCodeDialog;
        return RunCheckoutDialog(settings, params, road);
      });
}

}  // namespace backoffice::checkout
