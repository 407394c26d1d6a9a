// The card-number and platform pages of the checkout dialog on screen
// (stored-value card by number, member platform, online member card,
// scan-to-pay), built into the dialog's notebook by
// PayBillView with its own control makers, drawn from the form's state. A
// timer ticks scan-to-pay's wait. GUI thread only.
#pragma once

#include <QObject>
#include <functional>

#include "backoffice/checkout/pay_bill_form.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QTimer;
class QWidget;

namespace backoffice::checkout {

// How PayBillView makes its controls (named, watched by its key filter).
struct ViewMakers {
  std::function<QLineEdit*(const char* name, QWidget* parent)> edit;
  std::function<QPushButton*(const char* name, const char* text,
                             QWidget* parent)>
      button;
  std::function<QTableWidget*(const char* name, const QStringList& titles,
                              QWidget* parent)>
      grid;
  std::function<void()> redraw;  // after every event handled here
};

class MemberPagesView final : public QObject {
 public:
  // Puts page 3 in place and adds pages 6, 7 and 8 to `book` (which must
  // hold pages 0-5).
  MemberPagesView(TFrm_PayBill& form, QStackedWidget* book, ViewMakers makers);

  void Redraw(const PayBillState& s);
  // A key the pages handle themselves (Enter in the scan field, the keys of
  // the card field).
  bool KeyPress(QObject* watched, int form_key);
  // The field the search list opens under on this page; null for none.
  QLineEdit* SearchField(const PayBillState& s) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* edtSaveCardID_ = nullptr;
  QLineEdit* edtSaveCardMoneys_ = nullptr;
  QLabel* lbGuest_ = nullptr;
  QLabel* lbSaveMoneys_ = nullptr;
  TFrm_PayBill& form_;
  ViewMakers makers_;
  QLineEdit* edtWshCode_ = nullptr;
  QLabel* wsh_labels_[3] = {};
  QLineEdit* edtWshCzje_ = nullptr;
  QLineEdit* edtWshJfJe_ = nullptr;
  QTableWidget* dbGrdWsh_ = nullptr;
  QPushButton* btnWshRead_ = nullptr;
  QPushButton* btnWshOk_ = nullptr;
  QPushButton* btnWshTicketValue_ = nullptr;
  QLineEdit* edtOnLineCardID_ = nullptr;
  QLabel* online_labels_[4] = {};
  QLineEdit* edtOnLineCzJe_ = nullptr;
  QLineEdit* edtOnLineJfje_ = nullptr;
  QTableWidget* dbGrdOnLineTicket_ = nullptr;
  QPushButton* btnOnLineRead_ = nullptr;
  QPushButton* btnOnLineOk_ = nullptr;
  QLineEdit* edtScan_ = nullptr;
  QPushButton* btnScanOk_ = nullptr;
  QPushButton* btnScanCancel_ = nullptr;
  QPushButton* btnScanStop_ = nullptr;
  QPushButton* btnScanRelease_ = nullptr;
  QLabel* lbOptInfo_ = nullptr;
  QTimer* scan_timer_ = nullptr;
  bool drawing_ = false;
};

}  // namespace backoffice::checkout
