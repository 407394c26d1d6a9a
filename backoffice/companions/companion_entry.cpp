/*
 * Runs one companion call: AnswerCallDllOperate copies the C arguments into a CompanionCall and
 * calls the screen maker, RunCompanion makes the form and lets a script, a screen or nobody
 * answer, and the reply text goes back through *result. LibraryFolder supplies app_dir.
 */
#include "backoffice/companions/companion_entry.h"

#include <dlfcn.h>

#include <exception>
#include <optional>
#include <system_error>

#include "backoffice/companions/companion_fields.h"
#include "backoffice/companions/companion_script.h"
#include "platform/lib/c_export.h"

namespace backoffice::companions {

std::string RunCompanion(std::string_view name, const CompanionCall& call,
                         const FormFactory& make_form,
                         const ScreenRoad& screen) noexcept {
  try {
    std::unique_ptr<CompanionForm> form = make_form(call);
    // Field 0 of the request is the call mode; a missing or non-numeric one becomes 0.
    form->SetLook({RequestFields(call.params).Number(0, 0), call.skin_index,
                   call.app_handle});
    std::optional<platform::core::Result<ScriptSection>> script =
        ScriptFromEnvironment(name);
    if (script) {
      // A script that is set but refused ends the call with its reason; the form is neither
      // answered nor shown.
      if (!script->ok()) return RefusedReply(script->reason());
      form->AnswerFromScript(script->value());
    } else if (screen.available && screen.show && screen.available()) {
      screen.show(*form);
    }
    // Does nothing when the form already closed, since btnCancelClick returns on a closed form.
    form->btnCancelClick();  // nobody answered, or the window was closed
    return form->reply();
  } catch (const std::exception& error) {
    return RefusedReply(error.what());
  } catch (...) {
    return RefusedReply("companion failed");
  }
}

void AnswerCallDllOperate(
    char** result, std::int32_t app_handle, const char* db_user,
    const char* db_password, const char* db_name, const char* db_server,
    const char* cashier_id, const char* cashier_name, std::int32_t skin_index,
    const char* params, std::string_view name,
    std::unique_ptr<CompanionForm> (*make_form)(const CompanionCall& call),
    ScreenRoad (*screen)()) noexcept {
  // With nowhere to put the reply the call does no work at all, not even making the form.
  if (result == nullptr) return;
  try {
    CompanionCall call;
    call.app_handle = app_handle;
    call.database = {platform::lib::CopyCText(db_user),
                     platform::lib::CopyCText(db_password),
                     platform::lib::CopyCText(db_name),
                     platform::lib::CopyCText(db_server)};
    call.cashier_id = platform::lib::CopyCText(cashier_id);
    call.cashier_name = platform::lib::CopyCText(cashier_name);
    call.skin_index = skin_index;
    call.params = platform::lib::CopyCText(params);
    call.app_dir = LibraryFolder();
    *result =
        platform::lib::NewCText(RunCompanion(name, call, make_form, screen()));
  } catch (...) {
    *result = platform::lib::NewCText(RefusedReply("companion failed"));
  }
}

std::filesystem::path LibraryFolder() {
  Dl_info info{};
  // dladdr on this function's own address finds the object file that holds it; its name may be
  // relative, hence absolute().
  if (::dladdr(reinterpret_cast<void*>(&LibraryFolder), &info) != 0 &&
      info.dli_fname != nullptr && info.dli_fname[0] != '\0') {
    std::error_code error;
    const std::filesystem::path file =
        std::filesystem::absolute(info.dli_fname, error);
    if (!error) return file.parent_path();
  }
  std::error_code error;
  const std::filesystem::path self =
      std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : self.parent_path();
}

}  // namespace backoffice::companions
