// SqView: qvSq's dialog on screen: the operation to authorise, the other
// user's employee number and (masked) password. Over SqForm; GUI thread only.
#pragma once

#include "backoffice/companions/companion_view.h"
#include "backoffice/companions/sq_form.h"

class QLabel;
class QLineEdit;

namespace backoffice::companions {

class SqView final : public CompanionView {
 public:
  // `form` has run its FormCreate and must outlive the view.
  explicit SqView(SqForm& form, QWidget* parent = nullptr);

 private:
  void Redraw();

  SqForm& form_;
  QLabel* operation_ = nullptr;
  QLabel* bill_ = nullptr;
  QLabel* amount_ = nullptr;
  QLineEdit* emp_id_ = nullptr;
  QLineEdit* password_ = nullptr;
};

}  // namespace backoffice::companions
