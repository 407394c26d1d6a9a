// QueryDlgView: TFrm_QueryDlg on screen, a borderless 391 x 167 box with the
// message and two buttons. GUI thread only.
#pragma once

#include <QDialog>

#include "backoffice/checkout/query_dlg_form.h"

namespace backoffice::checkout {

class QueryDlgView final : public QDialog {
 public:
  // `form` must outlive the view.
  explicit QueryDlgView(TFrm_QueryDlg& form, QWidget* parent = nullptr);
  // Esc and the close box: the No button.
  void reject() override;

 private:
  TFrm_QueryDlg& form_;
};

// Shows `form` modally (the form's query road).
void ShowQueryDlg(TFrm_QueryDlg& form);

}  // namespace backoffice::checkout
