/*
 * Thin forwarders from the libraries' message box calls to the Prompts of the call. ShowAskMsg
 * casts Ask's answer to the int the callers compare with kAskYes and kAskNo.
 */
#include "backoffice/common/host/message_box.h"

namespace backoffice::common {

void ShowInfoMsg(platform::prompt::Prompts& prompts, std::string_view message,
                 std::string_view caption) {
  prompts.ShowInfo(message, caption);
}

int ShowAskMsg(platform::prompt::Prompts& prompts, std::string_view message,
               std::string_view caption) {
  return static_cast<int>(prompts.Ask(message, caption));
}

}  // namespace backoffice::common
