// What the dialog entries (CallDllOperate) of the back-office libraries
// share: the settings filled from the entry's arguments, the answer stored
// for the caller, and a library's own message export called with a text the
// dialog keeps. The thread of the call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "backoffice/common/data/module_settings.h"

namespace backoffice::common {

// Runs `dialog` with the settings of `args` and stores its answer in
// *result (allocated as the entry convention says). An exception, also
// from filling the settings, stores nothing: the caller's preset answer
// stays. Nothing when `result` is null.
void AnswerDialogEntry(
    char** result, const EntryCallArgs& args,
    const std::function<std::string(const ModuleSettings&)>& dialog) noexcept;

// Calls an export of the form `int32_t (char** msg)` that frees the text it
// is given and stores that text followed by its own; `msg` gets the result.
void CallMessageExport(std::string& msg,
                       const std::function<int32_t(char**)>& call);

}  // namespace backoffice::common
