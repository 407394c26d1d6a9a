#include "backoffice/checkout/checkout_screen.h"

#include "backoffice/checkout/checkout_dialog.h"
#include "backoffice/checkout/member_code_view.h"
#include "backoffice/checkout/pay_bill_view.h"
#include "backoffice/checkout/query_dlg_view.h"
#include "backoffice/common/host/sibling_call.h"
#include "platform/ui/dialog_look.h"
#include "platform/ui/qt_prompts.h"
#include "platform/ui/screen_session.h"

namespace backoffice::checkout {

std::string ShowCheckoutDialog(
    const common::ModuleSettings& settings, std::string_view params,
    const std::function<void(const std::string& bill_id, std::string& msg)>&
        print) {
  // A host that runs Qt itself (offscreen too) drives its own dialogs; a
  // host without one gets an application for this call on a real screen.
  platform::ui::ScreenSession session(
      platform::ui::ScreenSession::Host::kAnyPlatform);
  if (!session.ready()) return std::string(kNoReturnsAnswer);
  platform::ui::QtPrompts prompts;
  CheckoutRoad road;
  road.prompts = &prompts;
  road.query = &ShowQueryDlg;
  road.show = [](TFrm_PayBill& form) {
    PayBillView view(form);
    // The companions this dialog calls open over it, not over the host.
    const common::CompanionWindow companion_window(
        platform::ui::HandleOf(&view));
    view.exec();
  };
  road.print = print;
  road.member_code = &ShowMemberCodeDialog;
  return RunCheckoutDialog(settings, params, road);
}

}  // namespace backoffice::checkout
