// CallDllOperate of a companion library: the library's own kCompanionExport
// says which companion answers. Linked into each companion library.
#include "backoffice/companions/companion_export.h"

#include "platform/lib/c_export.h"
#include "platform/lib/call_dll_operate.h"

extern "C" QV_EXPORT void CallDllOperate(
    char** result, int32_t app_handle, const char* db_user,
    const char* db_password, const char* db_name, const char* db_server,
    const char* cashier_id, const char* cashier_name, int32_t skin_index,
    const char* params) noexcept {
  using backoffice::companions::kCompanionExport;
  backoffice::companions::AnswerCallDllOperate(
      result, app_handle, db_user, db_password, db_name, db_server, cashier_id,
      cashier_name, skin_index, params, kCompanionExport.name,
      kCompanionExport.make_form, kCompanionExport.screen);
}

// The export has the family's entry type.
[[maybe_unused]] static constexpr CallDllOperateFn kEntryType = &CallDllOperate;
