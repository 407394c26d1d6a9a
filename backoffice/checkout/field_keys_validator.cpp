#include "backoffice/checkout/field_keys_validator.h"

#include <QLineEdit>

namespace backoffice::checkout {

FieldKeysValidator::FieldKeysValidator(QLineEdit* edit, FieldKeys keys)
    : QValidator(edit), keys_(keys), before_(edit->text().toStdString()) {
  // The edit's own text, not the signal's: a change this validator cut is
  // announced with the text as it came in.
  connect(edit, &QLineEdit::textChanged, this,
          [this, edit] { before_ = edit->text().toStdString(); });
  edit->setValidator(this);
}

QValidator::State FieldKeysValidator::validate(QString& input, int& pos) const {
  const std::string after = input.toStdString();
  const FieldEdit kept = FilterFieldEdit(keys_, before_, after);
  if (kept.text != after) {
    input = QString::fromStdString(kept.text);
    pos = static_cast<int>(
        QString::fromStdString(kept.text.substr(0, kept.caret)).size());
  }
  return Acceptable;
}

void FilterFieldKeys(QLineEdit* edit) {
  const FieldKeys keys = KeysOfField(edit->objectName().toStdString());
  if (keys != FieldKeys::kAny) new FieldKeysValidator(edit, keys);
}

}  // namespace backoffice::checkout
