// MemberCodeView: the member code dialog on screen over TFrm_wshPsd: a
// borderless box with the question, a large input, red message lines, the
// on-screen keypad and, when asked for, 获取验证码. GUI thread only.
#pragma once

#include <QDialog>

#include "backoffice/checkout/member_code_form.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace backoffice::checkout {

class MemberCodeView final : public QDialog {
 public:
  // `form` has run FormShow and must outlive the view.
  explicit MemberCodeView(TFrm_wshPsd& form, QWidget* parent = nullptr);

  void reject() override;
  void Redraw();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Press(int tag);

  TFrm_wshPsd& form_;
  QLabel* lblInfos_ = nullptr;
  QLabel* lbInfos_ = nullptr;
  QLineEdit* edtInput_ = nullptr;
  QPushButton* btnVericode_ = nullptr;
  QPushButton* dot_ = nullptr;
};

// Shows `form` modally until it is confirmed or cancelled.
void ShowMemberCodeDialog(TFrm_wshPsd& form);

}  // namespace backoffice::checkout
