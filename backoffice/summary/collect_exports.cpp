// The exports of libqvCollect.so (collect.h); the version script
// qvCollect.map keeps everything else inside the library.
#include <exception>
#include <string>

#include "backoffice/common/data/module_settings.h"
#include "backoffice/common/host/dialog_entry.h"
#include "backoffice/common/print/ticket_printer.h"
#include "backoffice/summary/collect.h"
#include "backoffice/summary/collect_dialog.h"
#if QV_SUMMARY_VIEWS
#include "backoffice/summary/collect_screen.h"
#endif
#include "backoffice/summary/collected_bills.h"
#include "backoffice/summary/print_collect_bills.h"
#include "platform/db/connection_string.h"
#include "platform/lib/c_export.h"

namespace {

std::string TextOf(const char* text) { return text == nullptr ? "" : text; }

}  // namespace

extern "C" QV_EXPORT int32_t CollectedBills(const char* bill_id,
                                            const char* table_id,
                                            const char* conn_str,
                                            char** msg) noexcept {
  try {
    backoffice::summary::HeadlessCollectCall call;
    call.BillID = TextOf(bill_id);
    call.TableID = TextOf(table_id);
    call.ConnStr = TextOf(conn_str);
    call.AppDir = backoffice::common::GetAppDir();
    call.LocalComputer = backoffice::common::GetLocalComputerName();
    const backoffice::summary::CollectOutcome outcome =
        backoffice::summary::CollectHeadless(call);
    if (msg != nullptr) *msg = platform::lib::NewCText(outcome.Msg);
    return outcome.ok ? 1 : 0;
  } catch (const std::exception& error) {  // the program folder is unknown
    if (msg != nullptr) {
      *msg = platform::lib::NewCText(TextOf(table_id) + " 汇总发生错误," +
                                     error.what());
    }
    return 0;
  } catch (...) {
    if (msg != nullptr) *msg = platform::lib::NewCText("汇总失败.");
    return 0;
  }
}

extern "C" QV_EXPORT int32_t PrintCollectBills(const char* bill_id,
                                               const char* conn_str,
                                               const char* print_tag,
                                               char** msg) noexcept {
  if (msg == nullptr) return 0;
  std::string text;
  try {
    text = platform::lib::TakeCText(*msg);
    *msg = nullptr;
    backoffice::summary::PrintCollectBillsCall call;
    call.BillID = TextOf(bill_id);
    call.ConnStr = TextOf(conn_str);
    call.PrintTag = TextOf(print_tag);
    call.AppDir = backoffice::common::GetAppDir();
    call.LocalComputer = backoffice::common::GetLocalComputerName();
    backoffice::common::TicketPrinter printer =
        backoffice::common::TicketPrinter::FromSettings(call.AppDir);
    const backoffice::summary::PreBillOutcome outcome =
        backoffice::summary::PrintCollectBillsHeadless(call, printer);
    *msg = platform::lib::NewCText(text + outcome.Msg);
    return outcome.ok ? 1 : 0;
  } catch (const std::exception& error) {  // no program folder or settings
    *msg = platform::lib::NewCText(text + error.what());
    return 0;
  } catch (...) {
    *msg = platform::lib::NewCText(text + "打印结帐单失败.");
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
#if QV_SUMMARY_VIEWS
        const std::string conn_str = platform::db::FormatConnectionString(
            backoffice::common::ConnectionSpecOf(settings));
        return backoffice::summary::ShowCollectDialog(
            settings, TextOf(params),
            [&conn_str](const std::string& bill_id, std::string& msg) {
              backoffice::common::CallMessageExport(msg, [&](char** text) {
                return PrintCollectBills(bill_id.c_str(), conn_str.c_str(), "",
                                         text);
              });
            });
#else
        (void)settings;
        return std::string(backoffice::summary::kNoReturnsAnswer);
#endif
      });
}

// The dialog entry has the family's entry type.
[[maybe_unused]] static constexpr CallDllOperateFn kEntryType = &CallDllOperate;
