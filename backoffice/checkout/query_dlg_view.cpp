/*
 * Builds the dialog's widgets from the model's captions and message, and routes both buttons back
 * into the model before closing with the matching modal result. ShowQueryDlg runs it modally and
 * leaves the answer in the form.
 */
#include "backoffice/checkout/query_dlg_view.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace backoffice::checkout {

QueryDlgView::QueryDlgView(TFrm_QueryDlg& form, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), form_(form) {
  setWindowTitle(QString::fromStdString(form.caption()));
  setFixedSize(391, 167);
  auto* outer = new QVBoxLayout(this);
  auto* box = new QGroupBox(QString::fromStdString(form.caption()), this);
  outer->addWidget(box);
  auto* layout = new QVBoxLayout(box);
  auto* message = new QLabel(QString::fromStdString(form.message()), box);
  message->setObjectName("lbInfos");
  message->setAlignment(Qt::AlignCenter);
  message->setWordWrap(true);
  QFont bold = message->font();
  bold.setBold(true);
  bold.setPointSize(bold.pointSize() + 3);
  message->setFont(bold);
  layout->addWidget(message, 1);
  auto* buttons = new QHBoxLayout();
  auto* yes = new QPushButton(QString::fromStdString(form.yes_caption()), box);
  yes->setObjectName("btnYes");
  auto* no = new QPushButton(QString::fromStdString(form.no_caption()), box);
  no->setObjectName("btnCancel");
  buttons->addStretch();
  buttons->addWidget(yes);
  buttons->addWidget(no);
  buttons->addStretch();
  layout->addLayout(buttons);
  // Yes is the default button, so Enter answers yes.
  yes->setDefault(true);
  connect(yes, &QPushButton::clicked, this, [this] {
    form_.btnYesClick();
    done(TFrm_QueryDlg::kYes);
  });
  // No goes through reject, so No, Esc and the close box all record kCancel the same way.
  connect(no, &QPushButton::clicked, this, [this] { reject(); });
}

void QueryDlgView::reject() {
  form_.btnCancelClick();
  done(TFrm_QueryDlg::kCancel);
}

void ShowQueryDlg(TFrm_QueryDlg& form) {
  QueryDlgView view(form);
  // The exec result is dropped; callers read modal_result() from the form.
  view.exec();
}

}  // namespace backoffice::checkout
