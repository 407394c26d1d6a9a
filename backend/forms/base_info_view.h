// BaseInfoView: the back-end's settings dialog on screen (基本设置), over
// TfrmBaseInfo. GUI thread only.
#pragma once

#include <QDialog>

#include "backend/forms/base_info_form.h"

class QCheckBox;
class QLineEdit;

namespace backend {

class BaseInfoView final : public QDialog {
 public:
  // `form` has run its FormCreate and must outlive the view.
  explicit BaseInfoView(TfrmBaseInfo& form, QWidget* parent = nullptr);

  void reject() override;

 private:
  void Redraw();

  TfrmBaseInfo& form_;
  QLineEdit* conn_string_ = nullptr;
  QLineEdit* server_ = nullptr;
  QLineEdit* user_id_ = nullptr;
  QLineEdit* psd_ = nullptr;
  QLineEdit* zq_ = nullptr;
  QCheckBox* auto_run_ = nullptr;
  QCheckBox* auto_update_ = nullptr;
  QCheckBox* show_vip_price_ = nullptr;
};

}  // namespace backend
