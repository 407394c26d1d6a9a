/*
 * Shows the form's methods as a list whose row i is methods[i], and passes row changes,
 * double-clicks and OK to the form before redrawing from its state.
 */
#include "backoffice/companions/card_types_view.h"

#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace backoffice::companions {

CardTypesView::CardTypesView(CardTypesForm& form, QWidget* parent)
    : CompanionView(form, QString::fromUtf8("选择读卡方式"), parent),
      form_(form) {
  methods_ = new QListWidget(this);
  methods_->setObjectName("lstMethods");
  for (const CardMethod& method : form_.state().methods) {
    methods_->addItem(ToQString(method.name));
  }
  // The row is set before the signals are connected, so this first selection does not call back
  // into the form.
  methods_->setCurrentRow(form_.state().selected);
  body()->addWidget(methods_);
  ok_button()->setDefault(true);
  connect(methods_, &QListWidget::currentRowChanged, this, [this](int row) {
    form_.lstMethodsClick(row);
    Redraw();
  });
  connect(methods_, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem*) {
            form_.btnOkClick();
            Redraw();
          });
  connect(ok_button(), &QPushButton::clicked, this, [this] {
    form_.btnOkClick();
    Redraw();
  });
  ApplyLook();
  if (form_.look().touch()) {
    methods_->setStyleSheet(QString("QListWidget::item { min-height: %1px; }")
                                .arg(kTouchRowHeight));
  }
  methods_->setFocus();
  Redraw();
}

void CardTypesView::Redraw() {
  const CardTypesState& s = form_.state();
  // The row is set only when it differs; a change re-enters through currentRowChanged, which then
  // finds the two equal and stops.
  if (methods_->currentRow() != s.selected) methods_->setCurrentRow(s.selected);
  RedrawFrame(s.can_ok);
}

}  // namespace backoffice::companions
