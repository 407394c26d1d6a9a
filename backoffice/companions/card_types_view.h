// CardTypesView: qvCardTypes's dialog on screen: the list of card-input
// methods to choose from. Over CardTypesForm; GUI thread only.
#pragma once

#include "backoffice/companions/card_types_form.h"
#include "backoffice/companions/companion_view.h"

class QListWidget;

namespace backoffice::companions {

class CardTypesView final : public CompanionView {
 public:
  // `form` has run its FormCreate and must outlive the view.
  explicit CardTypesView(CardTypesForm& form, QWidget* parent = nullptr);

 private:
  void Redraw();

  CardTypesForm& form_;
  QListWidget* methods_ = nullptr;
};

}  // namespace backoffice::companions
