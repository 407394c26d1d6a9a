// The exports of libqvCollect.so (collect.h); the version script
// qvCollect.map keeps everything else inside the library.
#include <string>
#include <string_view>

#include "backoffice/common/data/module_settings.h"
#include "backoffice/common/host/library_exports.h"
#include "backoffice/common/print/ticket_printer.h"
#include "backoffice/summary/collect.h"
#include "backoffice/summary/collect_dialog.h"
#if QV_SUMMARY_VIEWS
#include "backoffice/summary/collect_screen.h"
#endif
#include "backoffice/summary/collected_bills.h"
#include "backoffice/summary/print_collect_bills.h"
#include "platform/lib/c_export.h"

// The headless collection entry. Failures come back in msg, prefixed with the table id, and
// "汇总失败." is the fixed failure text.
extern "C" QV_EXPORT int32_t CollectedBills(const char* bill_id,
                                            const char* table_id,
                                            const char* conn_str,
                                            char** msg) noexcept {
  return backoffice::common::AnswerHeadlessCall<
      backoffice::summary::HeadlessCollectCall>(
      msg, bill_id, table_id, conn_str, &backoffice::summary::CollectHeadless,
      nullptr,
      [table_id](std::string_view what) {
        // The table id is copied from the caller's C string before it is joined into the message.
        return platform::lib::CopyCText(table_id) + " 汇总发生错误," +
               std::string(what);
      },
      "汇总失败.");
}

// The print entry. It is also handed to the dialog below, so the print button uses the same code
// the host calls.
extern "C" QV_EXPORT int32_t PrintCollectBills(const char* bill_id,
                                               const char* conn_str,
                                               const char* print_tag,
                                               char** msg) noexcept {
  using backoffice::summary::PrintCollectBillsCall;
  return backoffice::common::AnswerPrintCall(
      msg, bill_id, conn_str, print_tag, &PrintCollectBillsCall::PrintTag,
      &backoffice::summary::PrintCollectBillsHeadless, "打印结帐单失败.");
}

// The dialog entry. When the library is built without views, the screen is null, and the rest is
// left to AnswerLibraryDialog along with kNoReturnsAnswer.
extern "C" QV_EXPORT void CallDllOperate(
    char** result, int32_t app_handle, const char* db_user,
    const char* db_password, const char* db_name, const char* db_server,
    const char* cashier_id, const char* cashier_name, int32_t skin_index,
    const char* params) noexcept {
#if QV_SUMMARY_VIEWS
  const backoffice::common::ShowDialog show =
      &backoffice::summary::ShowCollectDialog;
#else
  const backoffice::common::ShowDialog show = nullptr;
#endif
  backoffice::common::AnswerLibraryDialog(
      result,
      {app_handle, db_user, db_password, db_name, db_server, cashier_id,
       cashier_name, skin_index, params},
      show, &PrintCollectBills, backoffice::summary::kNoReturnsAnswer);
}

// The dialog entry has the family's entry type.
[[maybe_unused]] static constexpr CallDllOperateFn kEntryType = &CallDllOperate;
