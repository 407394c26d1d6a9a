/*
 * Builds the frame shared by every companion dialog: a panel holding a content row of the body
 * plus an optional keypad, a red status line, and OK and Cancel. Each view adds its widgets to
 * body(), may call AddKeypad, then calls ApplyLook. After each event it sends to the form, the
 * view calls RedrawFrame, which mirrors the form's status line and ends the dialog once the form
 * has ended. The Cancel button, Esc and the close box all go through reject to the form's
 * btnCancelClick.
 */
#include "backoffice/companions/companion_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/ui/dialog_look.h"
#include "platform/ui/form_widgets.h"

namespace backoffice::companions {
namespace {

// The widest the touch panel may become, in pixels.
constexpr int kTouchPanelWidth = 1000;

}  // namespace

CompanionView::CompanionView(CompanionForm& form, const QString& title,
                             QWidget* parent)
    : QDialog(parent), form_(form) {
  setWindowTitle(title);
  setModal(true);
  // The skin is applied before any widget is created.
  platform::ui::ApplySkin(this, platform::ui::SkinFor(form_.look().skin_index));
  auto* frame = new QVBoxLayout(this);
  panel_ = new QWidget(this);
  panel_->setObjectName("pnlCompanion");
  frame->addWidget(panel_);
  auto* outer = new QVBoxLayout(panel_);
  content_ = new QHBoxLayout;
  body_ = new QVBoxLayout;
  content_->addLayout(body_, 1);
  outer->addLayout(content_);
  message_ = new QLabel(panel_);
  message_->setObjectName("lblMessage");
  message_->setWordWrap(true);
  message_->setStyleSheet("color: #c00000;");
  outer->addWidget(message_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  ok_ = new QPushButton(QString::fromUtf8("确定"), panel_);
  ok_->setObjectName("btnOk");
  cancel_ = new QPushButton(QString::fromUtf8("取消"), panel_);
  cancel_->setObjectName("btnCancel");
  // Cancel is not an auto-default button, so Enter in a field never presses it.
  cancel_->setAutoDefault(false);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  outer->addLayout(buttons);
  // The clicked signal goes through reject, so the button takes the same path as Esc and the close
  // box.
  connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
}

void CompanionView::reject() {
  // The dialog is ended by RedrawFrame's done with the form's own outcome, not by QDialog::reject,
  // so the dialog's result always follows the form.
  form_.btnCancelClick();
  RedrawFrame(false);
}

void CompanionView::RedrawFrame(bool can_ok) {
  message_->setText(ToQString(form_.message()));
  message_->setVisible(!form_.message().empty());
  // OK stays disabled once the form has ended.
  ok_->setEnabled(can_ok && !form_.closed());
  // done hides the dialog and sets its result to Accepted or Rejected from the form.
  if (form_.closed()) done(form_.accepted() ? Accepted : Rejected);
}

void CompanionView::AddKeypad(bool with_point) {
  // In the windowed mode nothing is added.
  if (!form_.look().touch()) return;
  body_->addStretch();  // the fields at the top, beside the keys
  // The dialog's own 确定 confirms; the keypad brings no second one.
  content_->addWidget(
      platform::ui::MakeKeypad(panel_, with_point, /*with_enter=*/false), 0,
      Qt::AlignTop);
}

void CompanionView::ApplyLook() {
  QWidget* host = platform::ui::HostWindow(form_.look().host_window);
  if (form_.look().touch()) {
    platform::ui::MakeTouchDialog(this, host);
    // Most of the screen, but not wider than the eye follows a line.
    const QSize screen = geometry().size();
    // For example, a 1920 × 1080 screen gives a minimum of 1000 × 810, while an 800-wide screen
    // gives 720.
    panel_->setMinimumSize(std::min(kTouchPanelWidth, screen.width() * 9 / 10),
                           screen.height() * 3 / 4);
    panel_->setMaximumWidth(kTouchPanelWidth);
    layout()->setAlignment(panel_, Qt::AlignCenter);
  } else {
    // The dialog is sized to its contents only when no size has been set on it.
    if (!testAttribute(Qt::WA_Resized)) adjustSize();
    platform::ui::PlaceDialog(this, host);
  }
}

QString CompanionView::ToQString(std::string_view text) {
  // The length is passed explicitly, because a string_view need not end in NUL.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace backoffice::companions
