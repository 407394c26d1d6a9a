// The exports of libqvBillPay.so (bill_pay.h); the version script
// qvBillPay.map keeps everything else inside the library.
#include <cstdlib>
#include <string>

#include "backoffice/checkout/bill_pay.h"
#include "backoffice/checkout/checkout_dialog.h"
#if QV_CHECKOUT_VIEWS
#include "backoffice/checkout/checkout_screen.h"
#endif
#include "backoffice/checkout/payed_bills.h"
#include "backoffice/checkout/print_pay_bills.h"
#include "backoffice/common/data/module_settings.h"
#include "backoffice/common/host/dialog_entry.h"
#include "backoffice/common/print/ticket_printer.h"
#include "platform/db/connection_string.h"
#include "platform/lib/c_export.h"

namespace {

std::string TextOf(const char* text) { return text == nullptr ? "" : text; }

}  // namespace

extern "C" QV_EXPORT int32_t PayedBills(int32_t mode, const char* bill_id,
                                        const char* table_id,
                                        const char* conn_str,
                                        char** msg) noexcept {
  try {
    backoffice::checkout::HeadlessCall call;
    call.Mode = mode;
    call.BillID = TextOf(bill_id);
    call.TableID = TextOf(table_id);
    call.ConnStr = TextOf(conn_str);
    call.AppDir = backoffice::common::GetAppDir();
    call.LocalComputer = backoffice::common::GetLocalComputerName();
    const backoffice::checkout::SettleOutcome outcome =
        backoffice::checkout::SettleHeadless(call);
    if (msg != nullptr) *msg = platform::lib::NewCText(outcome.Msg);
    return outcome.ok ? 1 : 0;
  } catch (const std::exception& error) {  // the program folder is unknown
    if (msg != nullptr) *msg = platform::lib::NewCText(error.what());
    return 0;
  } catch (...) {
    if (msg != nullptr) *msg = platform::lib::NewCText("结账失败.");
    return 0;
  }
}

extern "C" QV_EXPORT int32_t PrintPayBills(const char* bill_id,
                                           const char* conn_str,
                                           const char* options,
                                           char** msg) noexcept {
  if (msg == nullptr) return 0;
  std::string text;
  try {
    text = platform::lib::TakeCText(*msg);
    *msg = nullptr;
    backoffice::checkout::PrintPayBillsCall call;
    call.BillID = TextOf(bill_id);
    call.ConnStr = TextOf(conn_str);
    call.Options = TextOf(options);
    call.AppDir = backoffice::common::GetAppDir();
    call.LocalComputer = backoffice::common::GetLocalComputerName();
    backoffice::common::TicketPrinter printer =
        backoffice::common::TicketPrinter::FromSettings(call.AppDir);
    const backoffice::checkout::ReceiptOutcome outcome =
        backoffice::checkout::PrintPayBillsHeadless(call, printer);
    *msg = platform::lib::NewCText(text + outcome.Msg);
    return outcome.ok ? 1 : 0;
  } catch (const std::exception& error) {  // no program folder or settings
    *msg = platform::lib::NewCText(text + error.what());
    return 0;
  } catch (...) {
    *msg = platform::lib::NewCText(text + "打印结账单失败.");
    return 0;
  }
}

extern "C" QV_EXPORT void CallDllOperate(
    char** result, int32_t app_handle, const char* db_user,
    const char* db_password, const char* db_name, const char* db_server,
    const char* cashier_id, const char* cashier_name, int32_t skin_index,
    const char* params) noexcept {
  backoffice::common::AnswerDialogEntry(
      result,
      {app_handle, db_user, db_password, db_name, db_server, cashier_id,
       cashier_name, skin_index, params},
      [params](const backoffice::common::ModuleSettings& settings) {
#if QV_CHECKOUT_VIEWS
        const std::string conn_str = platform::db::FormatConnectionString(
            backoffice::common::ConnectionSpecOf(settings));
        return backoffice::checkout::ShowCheckoutDialog(
            settings, TextOf(params),
            [&conn_str](const std::string& bill_id, std::string& msg) {
              backoffice::common::CallMessageExport(msg, [&](char** text) {
                return PrintPayBills(bill_id.c_str(), conn_str.c_str(), "",
                                     text);
              });
            });
#else
        (void)settings;
        return std::string(backoffice::checkout::kNoReturnsAnswer);
#endif
      });
}

// The dialog entry has the family's entry type.
[[maybe_unused]] static constexpr CallDllOperateFn kEntryType = &CallDllOperate;
