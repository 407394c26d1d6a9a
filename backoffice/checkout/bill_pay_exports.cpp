// The exports of libqvBillPay.so (bill_pay.h); the version script
// qvBillPay.map keeps everything else inside the library.
#include <string>
#include <string_view>

#include "backoffice/checkout/bill_pay.h"
#include "backoffice/checkout/checkout_dialog.h"
#if QV_CHECKOUT_VIEWS
#include "backoffice/checkout/checkout_screen.h"
#endif
#include "backoffice/checkout/payed_bills.h"
#include "backoffice/checkout/print_pay_bills.h"
#include "backoffice/common/data/module_settings.h"
#include "backoffice/common/host/library_exports.h"
#include "backoffice/common/print/ticket_printer.h"
#include "platform/lib/c_export.h"

extern "C" QV_EXPORT int32_t PayedBills(int32_t mode, const char* bill_id,
                                        const char* table_id,
                                        const char* conn_str,
                                        char** msg) noexcept {
  using backoffice::checkout::HeadlessCall;
  // The HeadlessCall is filled through the lambda that sets Mode and is then settled by
  // SettleHeadless. Message texts pass through unchanged, and "结账失败." is given as the failure
  // text.
  return backoffice::common::AnswerHeadlessCall<HeadlessCall>(
      msg, bill_id, table_id, conn_str, &backoffice::checkout::SettleHeadless,
      [mode](HeadlessCall& call) { call.Mode = mode; },
      [](std::string_view what) { return std::string(what); }, "结账失败.");
}

extern "C" QV_EXPORT int32_t PrintPayBills(const char* bill_id,
                                           const char* conn_str,
                                           const char* options,
                                           char** msg) noexcept {
  using backoffice::checkout::PrintPayBillsCall;
  // The member pointer tells the shared print helper which PrintPayBillsCall field receives the
  // options text.
  return backoffice::common::AnswerPrintCall(
      msg, bill_id, conn_str, options, &PrintPayBillsCall::Options,
      &backoffice::checkout::PrintPayBillsHeadless, "打印结账单失败.");
}

extern "C" QV_EXPORT void CallDllOperate(
    char** result, int32_t app_handle, const char* db_user,
    const char* db_password, const char* db_name, const char* db_server,
    const char* cashier_id, const char* cashier_name, int32_t skin_index,
    const char* params) noexcept {
#if QV_CHECKOUT_VIEWS
  const backoffice::common::ShowDialog show =
      &backoffice::checkout::ShowCheckoutDialog;
#else
  // Without the views the dialog has nothing to show. The header states the answer then is "1;no
  // returns.".
  const backoffice::common::ShowDialog show = nullptr;
#endif
  // The nine caller arguments are bundled in signature order. PrintPayBills is passed along as a
  // function, and kNoReturnsAnswer is the answer when no bill was settled.
  backoffice::common::AnswerLibraryDialog(
      result,
      {app_handle, db_user, db_password, db_name, db_server, cashier_id,
       cashier_name, skin_index, params},
      show, &PrintPayBills, backoffice::checkout::kNoReturnsAnswer);
}

// The dialog entry has the family's entry type.
[[maybe_unused]] static constexpr CallDllOperateFn kEntryType = &CallDllOperate;
