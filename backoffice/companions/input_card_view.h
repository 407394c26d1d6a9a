// InputCardView: qvInputCard's dialog on screen: one field for the card number
// or member code (a keyboard-wedge card reader or scanner types into it). Over
// InputCardForm; GUI thread only.
#pragma once

#include "backoffice/companions/companion_view.h"
#include "backoffice/companions/input_card_form.h"

class QLabel;
class QLineEdit;

namespace backoffice::companions {

class InputCardView final : public CompanionView {
 public:
  // `form` has run its FormCreate and must outlive the view.
  explicit InputCardView(InputCardForm& form, QWidget* parent = nullptr);

 private:
  void Redraw();

  InputCardForm& form_;
  QLabel* prompt_ = nullptr;
  QLineEdit* card_ = nullptr;
};

}  // namespace backoffice::companions
