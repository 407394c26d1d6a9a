// qvTableList: the table picker (see table_list_form.h).
// Built as libqvTableList.so, which exports CallDllOperate alone
// (companion.map).
#include <memory>

#include "backoffice/common/data/module_settings.h"
#include "backoffice/companions/companion_entry.h"
#include "backoffice/companions/table_list_form.h"
#include "platform/lib/c_export.h"
#include "platform/lib/call_dll_operate.h"
#ifdef QV_COMPANION_VIEWS
#include "backoffice/companions/screen_session.h"
#include "backoffice/companions/table_list_view.h"
#endif

namespace {

using namespace backoffice::companions;

std::unique_ptr<CompanionForm> MakeForm(const CompanionCall& call) {
  auto form = std::make_unique<TableListForm>(
      call.database, backoffice::common::GetLocalComputerName());
  form->FormCreate(call.params);
  return form;
}

ScreenRoad Screen() {
#ifdef QV_COMPANION_VIEWS
  return ScreenRoadFor<TableListView, TableListForm>();
#else
  return {};  // built without Qt: no screen, the dialog cancels
#endif
}

}  // namespace

extern "C" QV_EXPORT void CallDllOperate(
    char** result, int32_t app_handle, const char* db_user,
    const char* db_password, const char* db_name, const char* db_server,
    const char* cashier_id, const char* cashier_name, int32_t skin_index,
    const char* params) noexcept {
  AnswerCallDllOperate(result, app_handle, db_user, db_password, db_name,
                       db_server, cashier_id, cashier_name, skin_index, params,
                       "qvTableList", MakeForm, Screen);
}

// The export has the family's entry type.
[[maybe_unused]] static constexpr CallDllOperateFn kEntryType = &CallDllOperate;
