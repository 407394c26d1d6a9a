/*
 * Puts an SqForm on screen: labels from the form's state, plus two edits whose every change is
 * passed straight to the form. OK, or Enter in the password edit, calls btnOkClick and then
 * Redraw. Redraw reads the state back, clears the password edit once the form has dropped its
 * password, and enables the inputs only while the request can be OK'd.
 */
#include "backoffice/companions/sq_view.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace backoffice::companions {

SqView::SqView(SqForm& form, QWidget* parent)
    : CompanionView(form, QString::fromUtf8("其他用户授权"), parent),
      form_(form) {
  const SqState& s = form_.state();
  auto* fields = new QFormLayout;
  operation_ = new QLabel(ToQString(s.operation_text), this);
  operation_->setObjectName("lblOperation");
  bill_ = new QLabel(ToQString(s.bill_id), this);
  bill_->setObjectName("lblBill");
  amount_ = new QLabel(ToQString(s.amount_text), this);
  amount_->setObjectName("lblAmount");
  emp_id_ = new QLineEdit(this);
  emp_id_->setObjectName("edtEmpID");
  password_ = new QLineEdit(this);
  password_->setObjectName("edtPassword");
  password_->setEchoMode(QLineEdit::Password);
  fields->addRow(QString::fromUtf8("授权操作："), operation_);
  fields->addRow(QString::fromUtf8("单号："), bill_);
  fields->addRow(ToQString(s.amount_label), amount_);
  fields->addRow(QString::fromUtf8("授权工号："), emp_id_);
  fields->addRow(QString::fromUtf8("密码："), password_);
  body()->addLayout(fields);
  AddKeypad(false);
  // Enter moves from the number to the password; Enter there is OK.
  ok_button()->setAutoDefault(false);
  // The form holds the typed texts itself, so each edit change is forwarded as it happens.
  connect(emp_id_, &QLineEdit::textChanged, this, [this](const QString& text) {
    form_.edtEmpIDChange(text.toStdString());
  });
  connect(password_, &QLineEdit::textChanged, this,
          [this](const QString& text) {
            form_.edtPasswordChange(text.toStdString());
          });
  connect(emp_id_, &QLineEdit::returnPressed, this,
          [this] { password_->setFocus(); });
  connect(password_, &QLineEdit::returnPressed, this, [this] {
    form_.btnOkClick();
    Redraw();
  });
  connect(ok_button(), &QPushButton::clicked, this, [this] {
    form_.btnOkClick();
    Redraw();
  });
  ApplyLook();
  emp_id_->setFocus();
  Redraw();
}

void SqView::Redraw() {
  const SqState& s = form_.state();
  // Clear only when the edit still holds text: clear() fires textChanged, which sends an empty
  // password to the form. Focus returns to the password only while the dialog stays open.
  if (s.password_empty && !password_->text().isEmpty()) {
    password_->clear();
    if (!form_.closed()) password_->setFocus();
  }
  // A malformed request disables both edits, leaving cancel as the only way out.
  emp_id_->setEnabled(s.can_ok);
  password_->setEnabled(s.can_ok);
  RedrawFrame(s.can_ok);
}

}  // namespace backoffice::companions
