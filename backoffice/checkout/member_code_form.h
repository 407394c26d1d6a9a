// `TFrm_wshPsd`: the checkout's small keypad dialog that asks for one short
// input: a member or card password, an SMS verification code, or an amount.
// Built plainly it asks for a code; `CreateVerify` adds the button that asks
// the online card's platform to send the member a code (mb_vericode). The
// model only; the view is member_code_view.h. No Qt; one thread.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "backoffice/common/host/name_value_list.h"
#include "platform/money/money.h"

namespace backoffice::checkout {

// Sends a dc78 request (name, parameters) and returns its answer; throws
// when none comes.
using Dc78Sender = std::function<nlohmann::json(std::string_view name,
                                                common::NameValueList params)>;

class TFrm_wshPsd {
 public:
  static constexpr int kOk = 1;
  static constexpr int kCancel = 2;

  // Plain construction: code or password entry.
  TFrm_wshPsd() = default;
  // With the verification-code button.
  static TFrm_wshPsd CreateVerify(int Action, platform::money::Money Amount,
                                  std::string MemberNo, int InputKind);

  // The caller's question: caption of the form and of the group box.
  std::string caption = "请输入会员密码或验证码";
  std::string grpbx1 = "请输入会员密码或验证码";
  int FShowKind = 0;  // 3: an amount
  Dc78Sender dc78;    // mb_vericode goes through it

  // `FormShow`, with switch SP23 (the input masked).
  void FormShow(bool SP23);
  // A keypad key by its tag: 48-57 the digits, 8 Backspace, 190 the period,
  // 13 Enter.
  void spdbtnOneClick(int tag);
  // A key typed into the input: Esc cancels; digits, ".", Backspace, Enter
  // and Delete reach it (Enter confirms); false for a key dropped.
  bool edtInputKeyPress(char key);
  void edtInputChange(std::string_view text);
  void btnOkClick();
  void btnCancelsClick() { modal_result_ = kCancel; }
  void btnVericodeClick();

  const std::string& edtInput() const { return edtInput_; }
  bool masked() const { return masked_; }
  bool dot_enabled() const { return FInputKind_ == 3; }
  int FInputKind() const { return FInputKind_; }
  const std::string& lbInfos() const { return lbInfos_; }
  const std::string& lblInfos() const { return lblInfos_; }
  bool btnVericode_visible() const { return verify_; }
  bool btnVericode_enabled() const { return !sending_; }
  int modal_result() const { return modal_result_; }
  bool ok() const { return modal_result_ == kOk; }
  int FAction() const { return FAction_; }
  platform::money::Money FAmount() const { return FAmount_; }
  const std::string& FMemberNo() const { return FMemberNo_; }

 private:
  int FInputKind_ = 0;
  int FAction_ = 0;
  platform::money::Money FAmount_;
  std::string FMemberNo_;
  bool verify_ = false;
  std::string FPrompt_;
  std::string edtInput_;
  bool masked_ = false;
  std::string lbInfos_;
  std::string lblInfos_;
  bool sending_ = false;
  int modal_result_ = 0;
};

}  // namespace backoffice::checkout
