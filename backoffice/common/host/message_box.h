// The message boxes of the back-office libraries (`ShowInfoMsg`,
// `ShowAskMsg`) over the Prompts of the call: Qt boxes in a form, a log line
// with the default answer in a headless export. No icon, whatever kind the
// original's callers named. UTF-8. The thread of the caller's Prompts.
#pragma once

#include <stdexcept>
#include <string_view>

#include "platform/prompt/prompts.h"

namespace backoffice::common {

// The captions the libraries use.
inline constexpr std::string_view kInfoCaption = "提示信息.";
inline constexpr std::string_view kErrorCaption = "错误信息";

// The modal results of ShowAskMsg.
inline constexpr int kAskYes = 6;
inline constexpr int kAskNo = 7;

// A notice with one OK button.
void ShowInfoMsg(platform::prompt::Prompts& prompts, std::string_view message,
                 std::string_view caption);

// A Yes/No question; returns 6 for Yes, 7 for No (a closed box is No).
int ShowAskMsg(platform::prompt::Prompts& prompts, std::string_view message,
               std::string_view caption);

// Ends the current operation after its message was shown (Delphi's Abort):
// the boundary that catches it shows nothing more; an export answers with
// its failure result.
class SilentAbort : public std::runtime_error {
 public:
  SilentAbort() : std::runtime_error("operation aborted") {}
};

}  // namespace backoffice::common
