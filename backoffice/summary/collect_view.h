// CollectView: the summary dialog "单据汇总操作" on screen, over
// TFrm_Collect: widgets named as the form's controls, each event forwarded
// to the model, everything redrawn from its state; Enter moves on, Esc
// closes, the keypad types into the focused field, a timer polls a waiting
// card read. GUI thread only.
#pragma once

#include <QDialog>
#include <QString>
#include <map>
#include <string>

#include "backoffice/common/host/bill_dialog_view.h"
#include "backoffice/summary/collect_form.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QTimer;
class QWidget;

namespace backoffice::summary {

class CollectView final : public QDialog {
 public:
  // `form` has run CreateForBill and must outlive the view.
  explicit CollectView(TFrm_Collect& form, QWidget* parent = nullptr);

  // Esc and the close box: the form closes.
  void reject() override;
  // Draws the form's state.
  void Redraw();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* Edit(const char* name, QWidget* parent, bool read_only = false);
  QLabel* Label(const char* name, QWidget* parent);
  bool KeyPress(QObject* watched, int key, const QString& text);
  void FocusOut(QObject* watched);
  void ApplyFocus();

  TFrm_Collect& form_;
  std::map<std::string, QWidget*> controls_;  // by object name
  std::map<std::string, QLineEdit*> edits_;   // by the state's field name
  std::map<std::string, QLabel*> labels_;
  common::BillHeadWidgets head_;  // the head both bill dialogs draw alike
  QPushButton* btnOk_ = nullptr;
  QPushButton* btnPrint_ = nullptr;
  QStackedWidget* ntbk1_ = nullptr;
  QWidget* pnlInfos_ = nullptr;
  QPushButton* btnCancelRead_ = nullptr;
  QTableWidget* dbGrdCollect_ = nullptr;
  QTableWidget* detail_ = nullptr;
  QWidget* pnlKey_ = nullptr;
  QTimer* card_timer_ = nullptr;
  QString exited_;  // the field whose exit ran on Enter
  int applied_focus_ = 0;
  bool drawing_ = false;
};

}  // namespace backoffice::summary
