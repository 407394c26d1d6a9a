/*
 * Builds the card-input choice: FormCreate reads the caller from the request, picks its
 * LocalSysInfo.ini section and highest method number, and fills state_ with the methods switched
 * on there. lstMethodsClick moves the selection, btnOkClick replies with the selected method's
 * number, and AnswerFromScript drives both from a script section. Until FormCreate succeeds,
 * can_ok stays false and OK does nothing.
 */
#include "backoffice/companions/card_types_form.h"

#include <exception>
#include <optional>
#include <utility>

#include "backoffice/companions/companion_fields.h"
#include "platform/files/app_dir.h"
#include "platform/files/ini_file.h"
#include "platform/text/number_text.h"

namespace backoffice::companions {
namespace {

struct MethodSwitch {
  int number;
  const char* key;  // LocalSysInfo.ini key that enables it
  const char* name;
};

// The checkout offers 0-3, the summary library also 4 and 5 (its 3 reads no
// card, but it may still be switched on there).
constexpr MethodSwitch kMethods[] = {
    {0, "ShouGongShuRu", "手工输入卡号"}, {1, "CiTiaoKaJi", "磁条卡"},
    {2, "ShePinKaJi", "射频卡"},          {3, "IcKaJi", "IC卡"},
    {4, "Weish", "微生活会员"},           {5, "WXHY", "微信会员"},
};

}  // namespace

CardTypesForm::CardTypesForm(std::filesystem::path app_dir)
    : app_dir_(std::move(app_dir)) {}

void CardTypesForm::FormCreate(std::string_view params) {
  const RequestFields fields(params);
  const int caller = fields.Number(1, -1);
  // Field 1 names the caller (1 summary library, 2 checkout); a missing or non-numeric field reads
  // as -1 and is refused, so the list stays empty and OK stays disabled.
  if (caller != 1 && caller != 2) return Refuse("读卡方式请求不正确.");
  const char* section = caller == 2 ? "JieZhang" : "HuiZong";
  const int last_method = caller == 2 ? 3 : 5;
  try {
    const platform::core::Result<std::filesystem::path> file =
        platform::files::ResolvePath(app_dir_, "SystemSet\\LocalSysInfo.ini");
    if (!file) return Refuse("读取本机设置失败," + file.reason());
    const platform::files::IniFile settings(*file);
    for (const MethodSwitch& method : kMethods) {
      // kMethods is in number order, so with caller 2 (last_method 3) the rows for 4 and 5 end the
      // loop even when switched on.
      if (method.number > last_method) break;
      if (settings.ReadBool(section, method.key, false)) {
        state_.methods.push_back({method.number, method.name});
      }
    }
  } catch (const std::exception& error) {
    // Drops any methods already read, so no partial list is offered.
    state_.methods.clear();
    return Refuse(std::string("读取本机设置失败,") + error.what());
  }
  // As the callers: with no method switched on, manual entry alone.
  if (state_.methods.empty()) state_.methods.push_back({0, kMethods[0].name});
  state_.selected = 0;
  state_.can_ok = true;
}

void CardTypesForm::lstMethodsClick(int index) {
  if (index >= 0 && index < static_cast<int>(state_.methods.size())) {
    state_.selected = index;
  }
}

void CardTypesForm::btnOkClick() {
  // can_ok also keeps methods[selected] from being read while the list is empty.
  if (closed() || !state_.can_ok) return;
  const CardMethod& method = state_.methods[state_.selected];
  Accept({std::to_string(method.number)});
}

void CardTypesForm::AnswerFromScript(const ScriptSection& script) {
  if (!script.cancel() && state_.can_ok) {
    const std::string wanted = script.Value("Method").value_or("");
    const int number = platform::text::StrToIntDefault(wanted, -1);
    std::optional<int> index;
    for (std::size_t i = 0; i < state_.methods.size(); ++i) {
      if (state_.methods[i].number == number) index = static_cast<int>(i);
    }
    if (index) {
      lstMethodsClick(*index);
      btnOkClick();
    } else {
      Refuse("读卡方式 " + wanted + " 未启用.");
    }
  }
  // Closes the form in every case: it does nothing after an accept, and otherwise replies with the
  // recorded refusal or "1;cancelled;".
  btnCancelClick();
}

}  // namespace backoffice::companions
