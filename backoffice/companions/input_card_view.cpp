/*
 * Builds the Qt dialog over InputCardForm: a prompt label and one line edit prefilled from the
 * form's state. Every edit goes to edtCardChange, and OK comes from the button or from Enter in
 * the field. After each OK, Redraw reads the state back.
 */
#include "backoffice/companions/input_card_view.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace backoffice::companions {

InputCardView::InputCardView(InputCardForm& form, QWidget* parent)
    : CompanionView(form, ToQString(form.state().caption), parent),
      form_(form) {
  prompt_ = new QLabel(ToQString(form_.state().prompt), this);
  prompt_->setObjectName("lblPrompt");
  card_ = new QLineEdit(ToQString(form_.state().card_text), this);
  card_->setObjectName("edtCard");
  card_->selectAll();
  body()->addWidget(prompt_);
  body()->addWidget(card_);
  AddKeypad(false);
  // A reader ends its text with Enter: that is OK.
  ok_button()->setAutoDefault(false);
  connect(card_, &QLineEdit::textChanged, this, [this](const QString& text) {
    form_.edtCardChange(text.toStdString());
  });
  connect(card_, &QLineEdit::returnPressed, this, [this] {
    form_.btnOkClick();
    Redraw();
  });
  connect(ok_button(), &QPushButton::clicked, this, [this] {
    form_.btnOkClick();
    Redraw();
  });
  ApplyLook();
  card_->setFocus();
  Redraw();
}

void InputCardView::Redraw() {
  card_->setEnabled(form_.state().can_ok);
  // After a refusal the text is reselected, so the next swipe replaces it.
  if (!form_.message().empty() && !form_.closed()) card_->selectAll();
  RedrawFrame(form_.state().can_ok);
}

}  // namespace backoffice::companions
