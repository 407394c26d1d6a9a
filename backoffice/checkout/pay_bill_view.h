// PayBillView: the checkout dialog "单据结账" on screen, over TFrm_PayBill:
// widgets named as the form's controls, each event forwarded to the model,
// everything redrawn from its state; Enter moves on, Esc closes, the keypad
// types into the focused control. GUI thread only.
#pragma once

#include <QDialog>
#include <functional>
#include <map>
#include <string>

#include "backoffice/checkout/pay_bill_form.h"
#include "backoffice/common/host/bill_dialog_view.h"

namespace backoffice::checkout {
class MemberPagesView;
}

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QWidget;

namespace backoffice::checkout {

class CardReaderPageView;

class PayBillView final : public QDialog {
 public:
  // `form` has run CreateForBill and must outlive the view.
  explicit PayBillView(TFrm_PayBill& form, QWidget* parent = nullptr);
  ~PayBillView() override;

  // Esc and the close box: the form closes.
  void reject() override;
  // Draws the form's state (also after a change the test or host made).
  void Redraw();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* Edit(const char* name, QWidget* parent, bool read_only = false);
  QPushButton* Button(const char* name, const char* text, QWidget* parent);
  bool KeyPress(QObject* watched, int key);
  void FocusOut(QObject* watched);
  void ApplyFocus();
  // The form's wait for a platform request: the dialog keeps drawing and
  // takes no input but Esc and the close box, which leave it.
  bool WaitForPlatform(const std::function<bool()>& done);

  TFrm_PayBill& form_;
  std::map<std::string, QWidget*> controls_;  // by object name
  common::BillHeadWidgets head_;  // the head both bill dialogs draw alike
  QLineEdit* edtDiscountRate_ = nullptr;
  QComboBox* cmbxType_ = nullptr;
  QLineEdit* edtPayMoney_ = nullptr;
  QLineEdit* edtReturnMoney_ = nullptr;
  QLabel* lblInvoice_ = nullptr;
  QLineEdit* edtInvoiceMoney_ = nullptr;
  QPushButton* btnPrint_ = nullptr;
  QPushButton* btnOk_ = nullptr;
  QWidget* pnlTop_ = nullptr;
  QWidget* pnlOpt_ = nullptr;
  QStackedWidget* ntbkInfos_ = nullptr;
  QTableWidget* dbGrdPay_ = nullptr;
  QTableWidget* dbGrdCreditCard_ = nullptr;
  QLineEdit* edtCreditNo_ = nullptr;
  QLineEdit* edtGuestID_ = nullptr;
  QLineEdit* edtMoneys_ = nullptr;
  QLabel* credit_labels_[4] = {};
  QTableWidget* search_list_ = nullptr;
  QTableWidget* dbGrdMealTicket_ = nullptr;
  CardReaderPageView* card_reader_ = nullptr;
  QTableWidget* dbGrdDetail_ = nullptr;
  QWidget* pnlKey_ = nullptr;
  MemberPagesView* member_pages_ = nullptr;  // pages 6-8
  int applied_focus_ = 0;
  bool drawing_ = false;
  bool leave_pending_ = false;  // left during a platform wait: close next
};

}  // namespace backoffice::checkout
