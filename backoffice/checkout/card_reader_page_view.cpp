/*
 * Builds the card-reader page as widgets bound to a TFrm_PayBill model, with data flowing one way.
 * Typing the amount, pressing Enter in it, clicking the three buttons and each Timer1 tick are
 * forwarded to the form's handlers. Apart from plain typing, each event is followed by the
 * dialog-wide redraw callback. Redraw then reads form_.card_reader().state() and copies it into
 * the widgets: texts, the card panel's visibility, enabled flags and whether Timer1 runs.
 * controls_ exposes the focusable widgets by object name to the caller.
 */
#include "backoffice/checkout/card_reader_page_view.h"

#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>
#include <utility>

#include "backoffice/checkout/field_keys_validator.h"

namespace backoffice::checkout {
namespace {

// Turns a UTF-8 std::string from the model state into a QString; Redraw uses it for every text it
// shows.
QString Q(const std::string& text) { return QString::fromUtf8(text.c_str()); }

}  // namespace

CardReaderPageView::CardReaderPageView(TFrm_PayBill& form,
                                       std::function<void()> redraw,
                                       QWidget* parent)
    : QWidget(parent), form_(form), redraw_(std::move(redraw)) {
  setObjectName("tsCardReader");
  auto* layout = new QVBoxLayout(this);

  lblCardInfo_ = new QLabel(this);
  lblCardInfo_->setObjectName("lblCardInfo");
  lblCardInfo_->setWordWrap(true);
  lblCardInfo_->setAlignment(Qt::AlignCenter);
  QFont status_font = lblCardInfo_->font();
  // The status line is drawn four points larger than the label's default font.
  status_font.setPointSize(status_font.pointSize() + 4);
  lblCardInfo_->setFont(status_font);
  lblCardInfo_->setMinimumHeight(60);
  layout->addWidget(lblCardInfo_);

  // The guest labels, balance and amount sit on one panel so that Redraw can hide or show them
  // together through card_shown.
  pnlCardOpt_ = new QWidget(this);
  pnlCardOpt_->setObjectName("pnlCardOpt");
  auto* card = new QGridLayout(pnlCardOpt_);
  lbGuestids_ = new QLabel(pnlCardOpt_);
  lbGuestNames_ = new QLabel(pnlCardOpt_);
  lbGuestPhones_ = new QLabel(pnlCardOpt_);
  // The three guest labels span both grid columns in rows 0-2, while rows 3 and 4 pair a caption
  // in column 0 with its value in column 1.
  card->addWidget(lbGuestids_, 0, 0, 1, 2);
  card->addWidget(lbGuestNames_, 1, 0, 1, 2);
  card->addWidget(lbGuestPhones_, 2, 0, 1, 2);
  card->addWidget(new QLabel(QString::fromUtf8("卡内余额："), pnlCardOpt_), 3,
                  0);
  lblCardMod_ = new QLabel(pnlCardOpt_);
  lblCardMod_->setObjectName("lblCardMod");
  card->addWidget(lblCardMod_, 3, 1);
  card->addWidget(new QLabel(QString::fromUtf8("本次付款："), pnlCardOpt_), 4,
                  0);
  edtCardPayFor_ = new QLineEdit(pnlCardOpt_);
  edtCardPayFor_->setObjectName("edtCardPayFor");
  // The page filters the edit's own events so that eventFilter can take Enter before the line edit
  // handles it.
  edtCardPayFor_->installEventFilter(this);
  FilterFieldKeys(edtCardPayFor_);
  // Only focusable controls go into controls_, keyed by the same string as their object name;
  // labels are never registered.
  controls_["edtCardPayFor"] = edtCardPayFor_;
  card->addWidget(edtCardPayFor_, 4, 1);
  layout->addWidget(pnlCardOpt_);
  layout->addStretch(1);

  auto* buttons = new QHBoxLayout();
  // Makes one button, names it, registers it in controls_ and appends it to the button row.
  // autoDefault is off so that a focused button does not become the dialog's default and get
  // clicked by Enter.
  const auto button = [&](const char* name, const char* text) {
    auto* made = new QPushButton(QString::fromUtf8(text), this);
    made->setObjectName(name);
    made->setAutoDefault(false);
    controls_[name] = made;
    buttons->addWidget(made);
    return made;
  };
  btnRetry_ = button("btnRetry", "重读");
  btnCardOk_ = button("btnCardOk", "确定");
  btnCancel2_ = button("btnCancel2", "取消");
  layout->addLayout(buttons);

  // textEdited fires only for user edits, never for setText, so Redraw writing the model's value
  // back does not call edtCardPayForChange again. No redraw follows a keystroke.
  connect(edtCardPayFor_, &QLineEdit::textEdited, this,
          [this](const QString& text) {
            form_.edtCardPayForChange(text.toStdString());
          });
  // Binds a button to a TFrm_PayBill member handler and then redraws. It captures pointers to the
  // members form_ and redraw_, and the connection's context is this page, so it ends with the
  // page.
  const auto on_click = [this](QPushButton* clicked,
                               void (TFrm_PayBill::*handler)()) {
    connect(clicked, &QPushButton::clicked, this,
            [form = &form_, redraw = &redraw_, handler] {
              std::invoke(handler, *form);
              (*redraw)();
            });
  };
  on_click(btnRetry_, &TFrm_PayBill::btnRetryClick);
  on_click(btnCardOk_, &TFrm_PayBill::btnCardOkClick);
  // The cancel button of this page is served by the form's btnCancel1Click handler.
  on_click(btnCancel2_, &TFrm_PayBill::btnCancel1Click);

  // Timer1_ is created stopped; only Redraw starts it, when the state asks. Each 1000 ms tick
  // calls Timer1Timer and then redraws.
  Timer1_ = new QTimer(this);
  Timer1_->setInterval(1000);
  connect(Timer1_, &QTimer::timeout, this, [this] {
    form_.Timer1Timer();
    redraw_();
  });
}

// Only key presses on edtCardPayFor_ are examined; every other object and event type passes
// through untouched by returning false.
bool CardReaderPageView::eventFilter(QObject* watched, QEvent* event) {
  if (watched != edtCardPayFor_ || event->type() != QEvent::KeyPress) {
    return false;
  }
  auto* key = static_cast<QKeyEvent*>(event);
  // Return and keypad Enter both reach the form as the same key code 13 and are consumed, so the
  // line edit never sees them; other keys pass on.
  if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
    form_.edtCardPayForKeyDown(13);
    redraw_();
    return true;
  }
  return false;
}

void CardReaderPageView::Redraw() {
  const CardReaderState& s = form_.card_reader().state();
  lblCardInfo_->setText(Q(s.lblCardInfo));
  pnlCardOpt_->setVisible(s.card_shown);
  lbGuestids_->setText(Q(s.lbGuestids));
  lbGuestNames_->setText(Q(s.lbGuestNames));
  lbGuestPhones_->setText(Q(s.lbGuestPhones));
  lblCardMod_->setText(Q(s.lblCardMod));
  // setText is skipped when the text already matches, so a redraw does not reset the cursor or
  // selection of what the user is typing.
  if (edtCardPayFor_->text() != Q(s.edtCardPayFor)) {
    edtCardPayFor_->setText(Q(s.edtCardPayFor));
  }
  edtCardPayFor_->setEnabled(s.edtCardPayFor_enabled);
  btnRetry_->setEnabled(s.btnRetry_enabled);
  btnCardOk_->setEnabled(s.btnCardOk_enabled);
  btnCancel2_->setEnabled(s.btnCancel_enabled);
  // start() on a running QTimer restarts its interval, so the guards keep redraws from pushing
  // back the next one-second tick.
  if (s.Timer1_enabled && !Timer1_->isActive()) Timer1_->start();
  if (!s.Timer1_enabled && Timer1_->isActive()) Timer1_->stop();
}

}  // namespace backoffice::checkout
