// CardReaderPageView: page 2 of the checkout dialog on screen, over the
// card-reader page of TFrm_PayBill: the reader's status, the card read, the
// amount, 重读 / 确定 / 取消, and Timer1, which ticks once a second while the
// model asks for it. GUI thread only.
#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <string>

#include "backoffice/checkout/pay_bill_form.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace backoffice::checkout {

class CardReaderPageView final : public QWidget {
 public:
  // `form` must outlive the page; `redraw` redraws the whole dialog after
  // an event of the page.
  CardReaderPageView(TFrm_PayBill& form, std::function<void()> redraw,
                     QWidget* parent);

  // Draws the page's state and starts or stops Timer1.
  void Redraw();
  // The page's focusable controls by object name.
  const std::map<std::string, QWidget*>& controls() const { return controls_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TFrm_PayBill& form_;
  std::function<void()> redraw_;
  std::map<std::string, QWidget*> controls_;
  QLabel* lblCardInfo_ = nullptr;
  QWidget* pnlCardOpt_ = nullptr;
  QLabel* lbGuestids_ = nullptr;
  QLabel* lbGuestNames_ = nullptr;
  QLabel* lbGuestPhones_ = nullptr;
  QLabel* lblCardMod_ = nullptr;
  QLineEdit* edtCardPayFor_ = nullptr;
  QPushButton* btnRetry_ = nullptr;
  QPushButton* btnCardOk_ = nullptr;
  QPushButton* btnCancel2_ = nullptr;
  QTimer* Timer1_ = nullptr;
};

}  // namespace backoffice::checkout
