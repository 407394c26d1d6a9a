// `CallSiblingDll`: one call of a companion library of the family (qvSq,
// qvCardTypes, qvInputCard, qvTableList, qvBillPay) through its ten-argument
// entry, from the host folder, loaded for the call and unloaded at once; and
// `CompanionReply`, the reading of its answer. UTF-8. The caller's thread
// (the companion's modal dialog runs inside the call).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "backoffice/common/data/module_settings.h"
#include "platform/prompt/prompts.h"

namespace backoffice::common {

// The entry every library of the family exports.
inline constexpr std::string_view kCallDllOperate = "CallDllOperate";

// The window of the dialog that calls companions: while one lives,
// CallSiblingDll hands the companions its handle in place of the host
// application's, so that their dialogs open on the calling dialog. Scopes
// nest; the GUI thread, where the dialogs run.
class CompanionWindow {
 public:
  explicit CompanionWindow(std::int32_t handle);
  ~CompanionWindow();
  CompanionWindow(const CompanionWindow&) = delete;
  CompanionWindow& operator=(const CompanionWindow&) = delete;

  // The innermost live scope's handle, 0 for none.
  static std::int32_t Current();

 private:
  std::int32_t previous_;
};

// "系统没有发现指定模块[FILE].", FILE the file looked for: the library
// `library_file_name` ("qvSq.dll") by its name on this system
// (libqvSq.so) in `app_dir`.
std::string MissingModuleText(const std::filesystem::path& app_dir,
                              std::string_view library_file_name);

// Sets `reply` to "1;no called;", then calls `entry_name` of the library
// `library_file_name` ("qvSq.dll") in settings.AppDir with the settings'
// connection parts, operator, skin and window (the CompanionWindow's when one
// lives, else settings.AppHandle), and `request`; `reply` gets
// the answer. A missing library shows MissingModuleText (caption
// "提示信息.") through `prompts`; one that cannot be loaded or lacks the
// entry is passed over silently. Neither changes the preset reply. Never
// throws for those cases.
void CallSiblingDll(const ModuleSettings& settings,
                    platform::prompt::Prompts& prompts,
                    std::string_view library_file_name,
                    std::string_view entry_name, std::string_view request,
                    std::string& reply);

// A companion's answer: fields each followed by ";".
struct CompanionReply {
  // The text before the first ";" as a number; -1 when it is not one (a
  // reply without any ";" has an empty first field).
  int code = -1;
  // The fields after the first, each the text up to the next ";" (a last
  // field without its ";" counts too).
  std::vector<std::string> fields;

  // Whether the dialog ended with a choice or consent (code 0).
  bool ok() const { return code == 0; }
  // Field `index` after the code (0 = the second field of the reply), ""
  // when the reply has fewer.
  std::string field(std::size_t index) const {
    return index < fields.size() ? fields[index] : std::string();
  }
};

CompanionReply ParseCompanionReply(std::string_view reply);

}  // namespace backoffice::common
