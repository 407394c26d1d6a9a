#include "backoffice/companions/companion_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace backoffice::companions {

CompanionView::CompanionView(CompanionForm& form, const QString& title,
                             QWidget* parent)
    : QDialog(parent), form_(form) {
  setWindowTitle(title);
  setModal(true);
  auto* outer = new QVBoxLayout(this);
  body_ = new QVBoxLayout;
  outer->addLayout(body_);
  message_ = new QLabel(this);
  message_->setObjectName("lblMessage");
  message_->setWordWrap(true);
  message_->setStyleSheet("color: #c00000;");
  outer->addWidget(message_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  ok_ = new QPushButton(QString::fromUtf8("确定"), this);
  ok_->setObjectName("btnOk");
  cancel_ = new QPushButton(QString::fromUtf8("取消"), this);
  cancel_->setObjectName("btnCancel");
  cancel_->setAutoDefault(false);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  outer->addLayout(buttons);
  connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
}

void CompanionView::reject() {
  form_.btnCancelClick();
  RedrawFrame(false);
}

void CompanionView::RedrawFrame(bool can_ok) {
  message_->setText(ToQString(form_.message()));
  message_->setVisible(!form_.message().empty());
  ok_->setEnabled(can_ok && !form_.closed());
  if (form_.closed()) done(form_.accepted() ? Accepted : Rejected);
}

QString CompanionView::ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace backoffice::companions
