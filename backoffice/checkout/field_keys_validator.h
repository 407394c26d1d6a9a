// FieldKeysValidator: keeps a line edit of the checkout dialog to the keys
// of its field (field_keys.h), for keys typed as for text pasted or dropped.
// GUI thread only.
#pragma once

#include <QValidator>
#include <string>

#include "backoffice/checkout/field_keys.h"

class QLineEdit;

namespace backoffice::checkout {

class FieldKeysValidator final : public QValidator {
 public:
  // Becomes `edit`'s validator, owned by it.
  FieldKeysValidator(QLineEdit* edit, FieldKeys keys);

  // Takes what FilterFieldEdit keeps of the change; never refuses.
  State validate(QString& input, int& pos) const override;

 private:
  FieldKeys keys_;
  std::string before_;  // the edit's text before the change at hand
};

// Gives `edit` a FieldKeysValidator when its object name has a filter.
void FilterFieldKeys(QLineEdit* edit);

}  // namespace backoffice::checkout
