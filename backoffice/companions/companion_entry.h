// The body that every companion's CallDllOperate shares: the C arguments
// copied, the form made, its dialog answered by the road this call allows (a
// script, a person at a screen, or nobody), and the reply handed back as text
// allocated with malloc. The thread of the call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "backoffice/companions/caller_database.h"
#include "backoffice/companions/companion_form.h"

namespace backoffice::companions {

// The arguments of one call (see platform/lib/call_dll_operate.h).
struct CompanionCall {
  std::int32_t app_handle = 0;
  CallerDatabase database;
  std::string cashier_id;
  std::string cashier_name;
  std::int32_t skin_index = 0;
  std::string params;
  std::filesystem::path app_dir;  // the folder the library was loaded from
};

// How a dialog reaches a person; given by the views (Qt), empty without them.
struct ScreenRoad {
  // Whether a dialog can be shown now, from this thread.
  std::function<bool()> available;
  // Shows the form's view modally and returns when it is closed.
  std::function<void(CompanionForm&)> show;
};

// Makes the companion's form for the call and runs its FormCreate.
using FormFactory =
    std::function<std::unique_ptr<CompanionForm>(const CompanionCall& call)>;

// Runs the companion `name` ("qvSq"): makes its form, gives it the look the
// call asks for (the request's call mode, the skin, the window), then
// - with QV_COMPANION_SCRIPT set, lets the script's section answer (a script
//   that is refused or has no section for `name` cancels, see
//   companion_script.h);
// - else, when `screen` is available, shows the view to the person;
// - else cancels at once ("1;cancelled;"): nobody could answer, and a dialog
//   that nobody sees must not keep its caller waiting.
// A dialog left open is cancelled. Returns the reply; an exception becomes
// "1;" + its text + ";". Never throws.
std::string RunCompanion(std::string_view name, const CompanionCall& call,
                         const FormFactory& make_form,
                         const ScreenRoad& screen) noexcept;

// The whole body of a CallDllOperate: copies the C arguments (a null text
// reads as ""), runs RunCompanion with the library's folder as `app_dir`, and
// stores the reply, allocated with malloc, in *result (nothing when `result`
// is null). The form and screen makers are plain functions, so nothing can
// throw before this body catches it. Never throws.
void AnswerCallDllOperate(
    char** result, std::int32_t app_handle, const char* db_user,
    const char* db_password, const char* db_name, const char* db_server,
    const char* cashier_id, const char* cashier_name, std::int32_t skin_index,
    const char* params, std::string_view name,
    std::unique_ptr<CompanionForm> (*make_form)(const CompanionCall& call),
    ScreenRoad (*screen)()) noexcept;

// The folder of the shared library that holds this code (a companion sits in
// the program folder), or of the running program when the code is linked
// into it. Empty when neither can be found.
std::filesystem::path LibraryFolder();

}  // namespace backoffice::companions
