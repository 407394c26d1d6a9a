// qvCardTypes: the choice of the card-input method (see card_types_form.h).
// Built as libqvCardTypes.so, which exports CallDllOperate alone
// (companion.map).
#include <memory>

#include "backoffice/companions/card_types_form.h"
#include "backoffice/companions/companion_entry.h"
#include "platform/lib/c_export.h"
#include "platform/lib/call_dll_operate.h"
#ifdef QV_COMPANION_VIEWS
#include "backoffice/companions/card_types_view.h"
#include "backoffice/companions/screen_session.h"
#endif

namespace {

using namespace backoffice::companions;

std::unique_ptr<CompanionForm> MakeForm(const CompanionCall& call) {
  auto form = std::make_unique<CardTypesForm>(call.app_dir);
  form->FormCreate(call.params);
  return form;
}

ScreenRoad Screen() {
#ifdef QV_COMPANION_VIEWS
  return ScreenRoadFor<CardTypesView, CardTypesForm>();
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
                       "qvCardTypes", MakeForm, Screen);
}

// The export has the family's entry type.
[[maybe_unused]] static constexpr CallDllOperateFn kEntryType = &CallDllOperate;
