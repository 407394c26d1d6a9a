/*
 * Puts a TFrm_wshPsd on screen and keeps no input state of its own. Every click and key goes to
 * the form, and Redraw then copies the form's text, messages, masking and button states back to
 * the widgets. Keys typed into the input are caught by eventFilter before the line edit sees them,
 * so typing and the keypad follow the same path. Edits that bypass key presses, such as a paste by
 * mouse, arrive through textEdited. The dialog ends when the form reports OK after a press, or
 * when reject cancels it.
 */
#include "backoffice/checkout/member_code_view.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "backoffice/checkout/field_keys_validator.h"

namespace backoffice::checkout {
namespace {

// Decodes the form's UTF-8 strings for Qt.
QString Q(const std::string& text) { return QString::fromUtf8(text.c_str()); }

// Used for both message lines: the top one for the code request, the inner one for input checks.
void MakeRed(QLabel* label) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Qt::red);
  label->setPalette(palette);
}

}  // namespace

MemberCodeView::MemberCodeView(TFrm_wshPsd& form, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), form_(form) {
  setObjectName("TFrm_wshPsd");
  setWindowTitle(Q(form.caption));
  setFixedSize(420, 470);
  auto* outer = new QVBoxLayout(this);
  lblInfos_ = new QLabel(this);
  lblInfos_->setObjectName("lblInfos");
  lblInfos_->setAlignment(Qt::AlignCenter);
  MakeRed(lblInfos_);
  outer->addWidget(lblInfos_);
  auto* box = new QGroupBox(Q(form.grpbx1), this);
  box->setObjectName("grpbx1");
  outer->addWidget(box, 1);
  auto* layout = new QVBoxLayout(box);
  edtInput_ = new QLineEdit(box);
  edtInput_->setObjectName("edtInput");
  QFont big = edtInput_->font();
  big.setPointSize(big.pointSize() + 10);
  big.setBold(true);
  edtInput_->setFont(big);
  // The filter sees key presses before the line edit, so typed keys reach the form rather than the
  // edit's own text.
  edtInput_->installEventFilter(this);
  // Adds a key validator only when the object name set just above has a filter, so the name must
  // be set first.
  FilterFieldKeys(edtInput_);
  layout->addWidget(edtInput_);
  lbInfos_ = new QLabel(box);
  lbInfos_->setObjectName("lbInfos");
  MakeRed(lbInfos_);
  layout->addWidget(lbInfos_);
  auto* keys = new QGridLayout();
  // The thirteen keys; the keypad's 确定 is Enter, as on the keyboard.
  const std::pair<const char*, int> keypad[] = {
      {"1", 49},  {"2", 50},   {"3", 51},   {"4", 52}, {"5", 53},
      {"6", 54},  {"7", 55},   {"8", 56},   {"9", 57}, {"0", 48},
      {".", 190}, {"清除", 8}, {"确定", 13}};
  // Three keys to a row in table order (row i/3, column i%3), so the thirteenth key, 确定, sits
  // alone at the start of the fifth row.
  for (std::size_t i = 0; i < std::size(keypad); ++i) {
    auto* key = new QPushButton(QString::fromUtf8(keypad[i].first), box);
    // NoFocus keeps the focus in the input, so keyboard typing goes on after a keypad click.
    key->setFocusPolicy(Qt::NoFocus);
    // No keypad key becomes a default button that Enter could click.
    key->setAutoDefault(false);
    key->setMinimumSize(96, 44);
    const int tag = keypad[i].second;
    // Kept so that Redraw can enable the period only for amounts.
    if (tag == 190) dot_ = key;
    connect(key, &QPushButton::clicked, this, [this, tag] { Press(tag); });
    keys->addWidget(key, static_cast<int>(i / 3), static_cast<int>(i % 3));
  }
  layout->addLayout(keys);
  auto* buttons = new QHBoxLayout();
  btnVericode_ = new QPushButton(QString::fromUtf8("获取验证码"), box);
  btnVericode_->setObjectName("btnVericode");
  btnVericode_->setAutoDefault(false);
  auto* ok = new QPushButton(QString::fromUtf8("确定"), box);
  ok->setObjectName("btnOk");
  ok->setAutoDefault(false);
  auto* cancel = new QPushButton(QString::fromUtf8("取消"), box);
  cancel->setObjectName("btnCancels");
  cancel->setAutoDefault(false);
  for (QPushButton* button : {btnVericode_, ok, cancel}) {
    button->setMinimumSize(96, 44);
  }
  buttons->addWidget(btnVericode_);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  // Only edits that did not come from a filtered key press land here; the form takes the whole
  // text.
  connect(edtInput_, &QLineEdit::textEdited, this, [this](const QString& t) {
    form_.edtInputChange(t.toStdString());
    Redraw();
  });
  // 确定 goes through Press(13), the same path as Enter and the keypad's 确定, so the dialog closes
  // only when the form accepts the input.
  connect(ok, &QPushButton::clicked, this, [this] { Press(13); });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
  connect(btnVericode_, &QPushButton::clicked, this, [this] {
    // The request runs on this thread, and the form's sending_ is already reset when it returns.
    // The wait cursor and the disabled button are therefore set by hand, and Redraw enables the
    // button again from the form.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    btnVericode_->setEnabled(false);
    form_.btnVericodeClick();
    QApplication::restoreOverrideCursor();
    Redraw();
  });
  Redraw();
  edtInput_->setFocus();
}

void MemberCodeView::Press(int tag) {
  form_.spdbtnOneClick(tag);
  Redraw();
  // Closes with kOk only once btnOkClick accepted the input; a refused input stays open with its
  // message shown.
  if (form_.ok()) done(TFrm_wshPsd::kOk);
}

// The Cancel button, Esc and any other rejection of the dialog all end here, so the form's result
// is set before the dialog closes.
void MemberCodeView::reject() {
  form_.btnCancelsClick();
  done(TFrm_wshPsd::kCancel);
}

bool MemberCodeView::eventFilter(QObject* watched, QEvent* event) {
  // Only key presses on the input are handled here; everything else takes Qt's usual path.
  if (watched != edtInput_ || event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() == Qt::Key_Escape) {
    reject();
    return true;
  }
  if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
    Press(13);
    return true;
  }
  if (key->key() == Qt::Key_Backspace) {
    Press(8);
    return true;
  }
  const QString text = key->text();
  // Keys without text, such as the arrows, stay with the line edit.
  if (text.isEmpty()) return false;
  // Only the first character is passed, as Latin-1. A key the form drops is still consumed, so it
  // never reaches the edit.
  form_.edtInputKeyPress(text.at(0).toLatin1());
  Redraw();
  return true;
}

void MemberCodeView::Redraw() {
  lblInfos_->setText(Q(form_.lblInfos()));
  lbInfos_->setText(Q(form_.lbInfos()));
  const QString input = Q(form_.edtInput());
  // Set only when it differs, so the caret is not reset by every Redraw. setText does not emit
  // textEdited, so this cannot loop back.
  if (edtInput_->text() != input) edtInput_->setText(input);
  edtInput_->setEchoMode(form_.masked() ? QLineEdit::Password
                                        : QLineEdit::Normal);
  btnVericode_->setVisible(form_.btnVericode_visible());
  btnVericode_->setEnabled(form_.btnVericode_enabled());
  // The period is usable only when the form takes amounts.
  dot_->setEnabled(form_.dot_enabled());
}

void ShowMemberCodeDialog(TFrm_wshPsd& form) {
  // Built without a parent; exec blocks until done or reject ends it.
  MemberCodeView view(form);
  view.exec();
}

}  // namespace backoffice::checkout
