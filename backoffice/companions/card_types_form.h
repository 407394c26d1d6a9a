// CardTypesForm: the model of qvCardTypes's dialog, the choice of how a member
// card is entered. The methods offered are those the caller's settings enable
// (LocalSysInfo.ini: section [JieZhang] for the checkout, request "mode;2;",
// [HuiZong] for the summary library, request "mode;1;"), so the choice always
// names a method the caller can use. No Qt; the thread of the call.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "backoffice/companions/companion_form.h"

namespace backoffice::companions {

// One card-input method: its number in the reply and its name.
struct CardMethod {
  int number = 0;  // 0 manual, 1 magnetic, 2 RF, 3 IC, 4 member platform,
                   // 5 WeChat member
  std::string name;
};

struct CardTypesState {
  std::vector<CardMethod> methods;  // in number order; never empty once
                                    // created from a readable request
  int selected = 0;                 // index into `methods`
  bool can_ok = false;
};

class CardTypesForm final : public CompanionForm {
 public:
  // `app_dir`: the program folder, whose "SystemSet\LocalSysInfo.ini" holds
  // the switches of the methods.
  explicit CardTypesForm(std::filesystem::path app_dir);

  // Reads the request and the settings: method 0 alone when no switch is on;
  // an unreadable request or settings file leaves OK disabled.
  void FormCreate(std::string_view params);
  void lstMethodsClick(int index);
  // Consent "0;method;" for the selected method.
  void btnOkClick();
  // Key Method (the method's number; one not offered is refused).
  void AnswerFromScript(const ScriptSection& script) override;

  const CardTypesState& state() const { return state_; }

 private:
  std::filesystem::path app_dir_;
  CardTypesState state_;
};

}  // namespace backoffice::companions
