/*
 * Keeps the keypad dialog's state without any screen. Every key, typed or pressed on the keypad,
 * goes through edtInputKeyPress into edtInputChange, which replaces the input and clears the
 * inline message. btnOkClick checks the input and sets modal_result_, which the view reads to
 * close the dialog. FormShow must run before any input, as it fixes the masking and takes the
 * empty-input prompt from grpbx1. btnVericodeClick sends mb_vericode through dc78 and puts the
 * outcome in lblInfos_.
 */
#include "backoffice/checkout/member_code_form.h"

#include "backoffice/common/host/error_text.h"
#include "backoffice/common/online/dc78_request.h"
#include "platform/money/money_text.h"

namespace backoffice::checkout {

TFrm_wshPsd TFrm_wshPsd::CreateVerify(int Action, platform::money::Money Amount,
                                      std::string MemberNo, int InputKind) {
  TFrm_wshPsd dialog;
  dialog.FAction_ = Action;
  dialog.FAmount_ = Amount;
  dialog.FMemberNo_ = std::move(MemberNo);
  dialog.FInputKind_ = InputKind;
  dialog.verify_ = true;
  return dialog;
}

void TFrm_wshPsd::FormShow(bool SP23) {
  masked_ = SP23;
  // The empty-input message is whatever grpbx1 holds at this moment; changing grpbx1 afterwards
  // does not reach it.
  FPrompt_ = grpbx1;
  // FShowKind 3 switches a plainly built dialog to amount entry too, which enables the period and
  // the money check in btnOkClick.
  if (FShowKind == 3) FInputKind_ = 3;
}

void TFrm_wshPsd::spdbtnOneClick(int tag) {
  // Digit tags are the digits' ASCII codes, so tag 49 types '1'.
  if (tag >= 48 && tag <= 57) {
    edtInputKeyPress(static_cast<char>(tag));
  } else if (tag == 8) {
    edtInputKeyPress('\b');
  } else if (tag == 190) {
    // The period is dropped unless amount entry is on.
    if (dot_enabled()) edtInputKeyPress('.');
  } else if (tag == 13) {
    edtInputKeyPress('\r');
  }
}

bool TFrm_wshPsd::edtInputKeyPress(char key) {
  if (key == 27) {
    modal_result_ = kCancel;
    return false;
  }
  if (key == '\r') {
    btnOkClick();
    return true;
  }
  if (key == '\b') {
    // Backspace on an empty input changes nothing.
    if (!edtInput_.empty())
      edtInputChange(edtInput_.substr(0, edtInput_.size() - 1));
    return true;
  }
  // Delete is accepted but leaves the input as it was.
  if (key == 127) return true;
  if ((key >= '0' && key <= '9') || key == '.') {
    edtInputChange(edtInput_ + key);
    return true;
  }
  return false;
}

void TFrm_wshPsd::edtInputChange(std::string_view text) {
  edtInput_ = std::string(text);
  lbInfos_.clear();
}

void TFrm_wshPsd::btnOkClick() {
  if (edtInput_.empty()) {
    lbInfos_ = FPrompt_;
    return;
  }
  if (FInputKind_ == 3) {
    const auto amount = platform::money::ParseMoney(edtInput_);
    // Zero, a negative amount, or text ParseMoney refuses (such as "1..2") keeps the dialog open
    // with the message.
    if (!amount || *amount <= platform::money::Money()) {
      lbInfos_ = "错误的金额,请重新录入.";
      return;
    }
  }
  modal_result_ = kOk;
}

void TFrm_wshPsd::btnVericodeClick() {
  lblInfos_.clear();
  sending_ = true;
  try {
    // Thrown into the catch below, so a missing sender shows as a failure message instead of
    // leaving the handler.
    if (!dc78) throw std::runtime_error("未设置 dc78 平台");
    common::NameValueList params;
    params.Add("amt=" + platform::money::FormatMoneyFixed(FAmount_, 2));
    params.Add("mbno=" + FMemberNo_);
    params.Add("action=" + std::to_string(FAction_));
    const nlohmann::json answer = dc78("mb_vericode", params);
    if (common::Dc78Succeeded(answer)) {
      lblInfos_ = "推送验证码成功.";
    } else {
      const auto info = answer.find("info");
      lblInfos_ = info != answer.end() && info->is_string()
                      ? info->get<std::string>()
                      : std::string();
    }
  } catch (const std::exception& error) {
    lblInfos_ = "推送验证码失败," + common::PlatformFailureText(error);
  }
  // Reset on every path, since each std::exception the request throws is caught above.
  sending_ = false;
}

}  // namespace backoffice::checkout
