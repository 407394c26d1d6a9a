/*
 * Helpers for library entries that pass text out through `char**`.
 */
#include "backoffice/common/host/dialog_entry.h"

#include "platform/lib/c_export.h"

namespace backoffice::common {

void AnswerDialogEntry(
    char** result, const EntryCallArgs& args,
    const std::function<std::string(const ModuleSettings&)>& dialog) noexcept {
  if (result == nullptr) return;
  // Every exception is swallowed, so `*result` keeps its preset value.
  try {
    const std::string answer = dialog(FillModuleSettings(args));
    *result = platform::lib::NewCText(answer);
  } catch (...) {
  }
}

void CallMessageExport(std::string& msg,
                       const std::function<int32_t(char**)>& call) {
  // The export's return value is ignored; `msg` takes whatever text the pointer holds afterwards.
  char* text = platform::lib::NewCText(msg);
  (void)call(&text);
  msg = platform::lib::TakeCText(text);
}

}  // namespace backoffice::common
