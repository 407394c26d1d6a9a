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

namespace {

using backoffice::common::ExportOutcome;
using backoffice::common::ExportPlace;
using platform::lib::CopyCText;

}  // namespace

extern "C" QV_EXPORT int32_t PayedBills(int32_t mode, const char* bill_id,
                                        const char* table_id,
                                        const char* conn_str,
                                        char** msg) noexcept {
  return backoffice::common::AnswerHeadlessExport(
      msg,
      [&](const ExportPlace& place) {
        auto call =
            backoffice::common::CallAt<backoffice::checkout::HeadlessCall>(
                place, bill_id, conn_str);
        call.Mode = mode;
        call.TableID = CopyCText(table_id);
        const backoffice::checkout::SettleOutcome outcome =
            backoffice::checkout::SettleHeadless(call);
        return ExportOutcome{outcome.ok, outcome.Msg};
      },
      [](std::string_view what) { return std::string(what); }, "结账失败.");
}

extern "C" QV_EXPORT int32_t PrintPayBills(const char* bill_id,
                                           const char* conn_str,
                                           const char* options,
                                           char** msg) noexcept {
  return backoffice::common::AnswerPrintExport(
      msg,
      [&](const ExportPlace& place,
          backoffice::common::TicketPrinter& printer) {
        auto call =
            backoffice::common::CallAt<backoffice::checkout::PrintPayBillsCall>(
                place, bill_id, conn_str);
        call.Options = CopyCText(options);
        const backoffice::checkout::ReceiptOutcome outcome =
            backoffice::checkout::PrintPayBillsHeadless(call, printer);
        return ExportOutcome{outcome.ok, outcome.Msg};
      },
      "打印结账单失败.");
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
  const backoffice::common::ShowDialog show = nullptr;
#endif
  backoffice::common::AnswerLibraryDialog(
      result,
      {app_handle, db_user, db_password, db_name, db_server, cashier_id,
       cashier_name, skin_index, params},
      show, &PrintPayBills, backoffice::checkout::kNoReturnsAnswer);
}

// The dialog entry has the family's entry type.
[[maybe_unused]] static constexpr CallDllOperateFn kEntryType = &CallDllOperate;
