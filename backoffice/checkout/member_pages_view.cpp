/*
 * Builds four payment pages (stored-value card, member platform, online member card and
 * scan-to-pay) and keeps them in step with a TFrm_PayBill model. The constructor creates the
 * widgets, puts them into the stacked widget and wires each user edit, click, grid click and timer
 * tick to a model handler, then calls the supplied redraw callback. Redraw then copies a
 * PayBillState snapshot back into every widget. It sets drawing_ while it runs, so selection and
 * focus changes it causes are not reported back to the model. Key handling reaches the model both
 * through eventFilter and through KeyPress.
 */
#include "backoffice/checkout/member_pages_view.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>

#include "platform/money/money_text.h"

namespace backoffice::checkout {
namespace {

// Decodes a std::string as UTF-8; U does the same for the UTF-8 label literals in this file.
QString Q(const std::string& text) { return QString::fromUtf8(text.c_str()); }
QString U(const char* text) { return QString::fromUtf8(text); }

// Writes only when the text differs, because QLineEdit::setText moves the cursor to the end and
// clears undo history, which would disturb a user who is typing while a redraw runs.
void Put(QLineEdit* edit, const std::string& text) {
  if (edit->text() != Q(text)) edit->setText(Q(text));
}

// Creates the item on first use and fixes its flags then; later calls only refresh content. Check
// cells take their state from the model on every call, and text cells are rewritten only when the
// text changed.
void Cell(QTableWidget* grid, int row, int column, const QString& text,
          bool check = false, bool checked = false) {
  QTableWidgetItem* item = grid->item(row, column);
  if (item == nullptr) {
    item = new QTableWidgetItem();
    item->setFlags(check ? Qt::ItemIsEnabled | Qt::ItemIsUserCheckable |
                               Qt::ItemIsSelectable
                         : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    grid->setItem(row, column, item);
  }
  if (check) {
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  } else if (item->text() != text) {
    item->setText(text);
  }
}

// Formats an amount with the money library's FormatMoney2 for grid display.
std::string Money2(platform::money::Money amount) {
  return platform::money::FormatMoney2(amount);
}

}  // namespace

// The view is a QObject child of the stacked widget, so it is destroyed with it; every widget
// created here is parented to one of the new pages.
MemberPagesView::MemberPagesView(TFrm_PayBill& form, QStackedWidget* book,
                                 ViewMakers makers)
    : QObject(book), form_(form), makers_(std::move(makers)) {
  // Shared tail for every model call: asks the owner to redraw, and does nothing if no redraw
  // callback was supplied.
  const auto done = [this] {
    if (makers_.redraw) makers_.redraw();
  };
  // Makes an empty label that carries the given object name; Redraw fills in its text.
  const auto label = [](const char* name, QWidget* parent) {
    auto* text = new QLabel(parent);
    text->setObjectName(name);
    return text;
  };

  // Stored-value card by number.
  auto* card = new QWidget(book);
  auto* card_layout = new QGridLayout(card);
  card_layout->addWidget(new QLabel(U("储值卡号："), card), 0, 0);
  edtSaveCardID_ = makers_.edit("edtSaveCardID", card);
  // This view filters the card-number field's events so that eventFilter sees its key releases and
  // focus loss.
  edtSaveCardID_->installEventFilter(this);
  card_layout->addWidget(edtSaveCardID_, 0, 1);
  lbGuest_ = label("lbGuest", card);
  lbSaveMoneys_ = label("lbSaveMoneys", card);
  card_layout->addWidget(lbGuest_, 1, 0, 1, 2);
  card_layout->addWidget(lbSaveMoneys_, 2, 0, 1, 2);
  card_layout->addWidget(new QLabel(U("付款金额："), card), 3, 0);
  edtSaveCardMoneys_ = makers_.edit("edtSaveCardMoneys", card);
  card_layout->addWidget(edtSaveCardMoneys_, 3, 1);
  auto* card_buttons = new QHBoxLayout();
  QPushButton* btnOk3 = makers_.button("btnOk3", "确定", card);
  QPushButton* btnCancel3 = makers_.button("btnCancel3", "取消", card);
  card_buttons->addStretch();
  card_buttons->addWidget(btnOk3);
  card_buttons->addWidget(btnCancel3);
  card_layout->addLayout(card_buttons, 4, 0, 1, 2);
  card_layout->setRowStretch(5, 1);
  // The card page replaces whatever page sits at index 3, so the stacked widget must already hold
  // at least four pages and this page keeps that index. The old page is deleted later rather than
  // at once.
  QWidget* placeholder = book->widget(3);
  book->removeWidget(placeholder);
  placeholder->deleteLater();
  book->insertWidget(3, card);

  // Member platform.
  auto* wsh = new QWidget(book);
  auto* wsh_layout = new QGridLayout(wsh);
  wsh_layout->addWidget(new QLabel(U("会员卡号："), wsh), 0, 0);
  edtWshCode_ = makers_.edit("edtWshCode", wsh);
  wsh_layout->addWidget(edtWshCode_, 0, 1, 1, 2);
  btnWshRead_ = makers_.button("btnWshRead", "读取", wsh);
  wsh_layout->addWidget(btnWshRead_, 0, 3);
  wsh_labels_[0] = label("lbWshGuestName", wsh);
  wsh_labels_[1] = label("lbWshCzJe", wsh);
  wsh_labels_[2] = label("lbWshJfJe", wsh);
  // The three summary labels fill row 1, columns 0 to 2.
  for (int i = 0; i < 3; ++i) wsh_layout->addWidget(wsh_labels_[i], 1, i);
  wsh_layout->addWidget(new QLabel(U("储值付款："), wsh), 2, 0);
  edtWshCzje_ = makers_.edit("edtWshCzje", wsh);
  wsh_layout->addWidget(edtWshCzje_, 2, 1);
  wsh_layout->addWidget(new QLabel(U("积分付款："), wsh), 2, 2);
  edtWshJfJe_ = makers_.edit("edtWshJfJe", wsh);
  wsh_layout->addWidget(edtWshJfJe_, 2, 3);
  dbGrdWsh_ = makers_.grid(
      "dbGrdWsh", {U("序"), U("券名称"), U("金额"), U("有效期"), U("使用")},
      wsh);
  wsh_layout->addWidget(dbGrdWsh_, 3, 0, 1, 4);
  auto* wsh_buttons = new QHBoxLayout();
  btnWshTicketValue_ = makers_.button("btnWshTicketValue", "菜品券金额", wsh);
  btnWshOk_ = makers_.button("btnWshOk", "确定", wsh);
  wsh_buttons->addWidget(btnWshTicketValue_);
  wsh_buttons->addStretch();
  wsh_buttons->addWidget(btnWshOk_);
  wsh_buttons->addWidget(makers_.button("btnWshCancel", "取消", wsh));
  wsh_layout->addLayout(wsh_buttons, 4, 0, 1, 4);
  // Appended after the existing pages, so its index depends on how many pages the stacked widget
  // already holds.
  book->addWidget(wsh);

  // Online member card.
  auto* online = new QWidget(book);
  auto* online_layout = new QGridLayout(online);
  online_layout->addWidget(new QLabel(U("卡号/手机："), online), 0, 0);
  edtOnLineCardID_ = makers_.edit("edtOnLineCardID", online);
  online_layout->addWidget(edtOnLineCardID_, 0, 1, 1, 2);
  btnOnLineRead_ = makers_.button("btnOnLineRead", "读取", online);
  online_layout->addWidget(btnOnLineRead_, 0, 3);
  online_labels_[0] = label("lbOnLineGuestName", online);
  online_labels_[1] = label("lbOnLineGuestPhone", online);
  online_labels_[2] = label("lbOnlineCzje", online);
  online_labels_[3] = label("lbOnLineJfje", online);
  for (int i = 0; i < 4; ++i) {
    // Two labels per row, each spanning two columns: i=0 goes to row 1 col 0, i=1 to row 1 col 2,
    // i=2 to row 2 col 0 and i=3 to row 2 col 2.
    online_layout->addWidget(online_labels_[i], 1 + i / 2, (i % 2) * 2, 1, 2);
  }
  online_layout->addWidget(new QLabel(U("储值付款："), online), 3, 0);
  edtOnLineCzJe_ = makers_.edit("edtOnLineCzJe", online);
  online_layout->addWidget(edtOnLineCzJe_, 3, 1);
  online_layout->addWidget(new QLabel(U("积分付款："), online), 3, 2);
  edtOnLineJfje_ = makers_.edit("edtOnLineJfje", online);
  online_layout->addWidget(edtOnLineJfje_, 3, 3);
  dbGrdOnLineTicket_ =
      makers_.grid("dbGrdOnLineTicket",
                   {U("序"), U("名称"), U("使用"), U("面值"), U("券号"),
                    U("有效期"), U("最低消费"), U("说明")},
                   online);
  online_layout->addWidget(dbGrdOnLineTicket_, 4, 0, 1, 4);
  auto* online_buttons = new QHBoxLayout();
  btnOnLineOk_ = makers_.button("btnOnLineOk", "确定", online);
  online_buttons->addStretch();
  online_buttons->addWidget(btnOnLineOk_);
  online_buttons->addWidget(makers_.button("btnOnLineCancel", "取消", online));
  online_layout->addLayout(online_buttons, 5, 0, 1, 4);
  book->addWidget(online);

  // Scan-to-pay.
  auto* scan = new QWidget(book);
  auto* scan_layout = new QVBoxLayout(scan);
  scan_layout->addWidget(new QLabel(U("请扫描客户付款码："), scan));
  edtScan_ = makers_.edit("edtScan", scan);
  QFont big = edtScan_->font();
  // Enlarges the scan field by six points, for example from 9 to 15; lbOptInfo_ reuses the same
  // font.
  big.setPointSize(big.pointSize() + 6);
  edtScan_->setFont(big);
  scan_layout->addWidget(edtScan_);
  lbOptInfo_ = label("lbOptInfo", scan);
  lbOptInfo_->setWordWrap(true);
  lbOptInfo_->setFont(big);
  scan_layout->addWidget(lbOptInfo_);
  auto* scan_buttons = new QHBoxLayout();
  btnScanOk_ = makers_.button("btnScanOk", "确定", scan);
  btnScanCancel_ = makers_.button("btnScanCancel", "取消", scan);
  btnScanStop_ = makers_.button("btnScanStop", "停止等待", scan);
  btnScanRelease_ = makers_.button("btnScanRelease", "释放", scan);
  scan_buttons->addWidget(btnScanStop_);
  scan_buttons->addWidget(btnScanRelease_);
  scan_buttons->addStretch();
  scan_buttons->addWidget(btnScanOk_);
  scan_buttons->addWidget(btnScanCancel_);
  scan_layout->addLayout(scan_buttons);
  scan_layout->addStretch();
  book->addWidget(scan);
  // Owned by this view and firing every 1000 ms; only Redraw starts or stops it, based on
  // scan.waiting.
  scan_timer_ = new QTimer(this);
  scan_timer_->setInterval(1000);

  // Events to the model.
  using TextHandler = void (TFrm_PayBill::*)(std::string_view);
  // Connects textEdited rather than textChanged, so only user typing reaches the model; the
  // setText calls that Redraw makes through Put do not loop back.
  const auto text = [this, done](QLineEdit* edit, TextHandler handler) {
    connect(edit, &QLineEdit::textEdited, this,
            [form = &form_, done, handler](const QString& t) {
              // The edit's text is passed as a std::string converted from the QString.
              std::invoke(handler, *form, t.toStdString());
              done();
            });
  };
  text(edtSaveCardMoneys_, &TFrm_PayBill::edtSaveCardMoneysChange);
  text(edtWshCode_, &TFrm_PayBill::edtWshCodeChange);
  text(edtWshCzje_, &TFrm_PayBill::edtWshCzjeChange);
  text(edtWshJfJe_, &TFrm_PayBill::edtWshJfJeChange);
  text(edtOnLineCardID_, &TFrm_PayBill::edtOnLineCardIDChange);
  text(edtOnLineCzJe_, &TFrm_PayBill::edtOnLineCzJeChange);
  text(edtOnLineJfje_, &TFrm_PayBill::edtOnLineJfjeChange);
  text(edtScan_, &TFrm_PayBill::edtScanChange);
  using ClickHandler = void (TFrm_PayBill::*)();
  // Binds a button's clicked signal to a TFrm_PayBill member, followed by a redraw.
  const auto click = [this, done](QPushButton* button, ClickHandler handler) {
    connect(button, &QPushButton::clicked, this,
            [form = &form_, done, handler] {
              std::invoke(handler, *form);
              done();
            });
  };
  click(btnOk3, &TFrm_PayBill::btnOk3Click);
  // The card page's cancel button and the scan page's cancel button both go to btnCancel1Click.
  click(btnCancel3, &TFrm_PayBill::btnCancel1Click);
  click(btnWshRead_, &TFrm_PayBill::btnWshReadClick);
  click(btnWshOk_, &TFrm_PayBill::btnWshOkClick);
  click(btnWshTicketValue_, &TFrm_PayBill::btnWshTicketValueClick);
  // The cancel buttons are not kept as members, so they are found by the object name given when
  // they were made.
  click(wsh->findChild<QPushButton*>("btnWshCancel"),
        &TFrm_PayBill::btnWshCancelClick);
  click(btnOnLineRead_, &TFrm_PayBill::btnOnLineReadClick);
  click(btnOnLineOk_, &TFrm_PayBill::btnOnLineOkClick);
  click(online->findChild<QPushButton*>("btnOnLineCancel"),
        &TFrm_PayBill::btnOnLineCancelClick);
  click(btnScanOk_, &TFrm_PayBill::btnScanOkClick);
  click(btnScanCancel_, &TFrm_PayBill::btnCancel1Click);
  click(btnScanStop_, &TFrm_PayBill::btnScanStopClick);
  click(btnScanRelease_, &TFrm_PayBill::btnScanReleaseClick);
  connect(dbGrdWsh_, &QTableWidget::currentCellChanged, this,
          [this](int row, int, int, int) {
            // Reports the new current row without a redraw, and is ignored while Redraw runs,
            // because selectRow and setRowCount inside Redraw also move the current cell.
            if (!drawing_) form_.dstWshAfterScroll(row);
          });
  connect(dbGrdWsh_, &QTableWidget::cellClicked, this,
          [this, done](int row, int column) {
            // Column 4 is the check column in the member-platform grid; clicks elsewhere are
            // ignored.
            if (column != 4) return;
            form_.dbGrdWshUsedClick(row);
            done();
          });
  connect(dbGrdOnLineTicket_, &QTableWidget::cellClicked, this,
          [this, done](int row, int column) {
            // In the online ticket grid the check column is 2.
            if (column != 2) return;
            form_.dbGrdOnLineTicketUsedClick(row);
            done();
          });
  connect(scan_timer_, &QTimer::timeout, this, [this, done] {
    // Each tick lets the model poll the pending scan payment; Redraw stops the timer once the
    // state stops waiting.
    form_.ScanTick();
    done();
  });
}

// Watches only the card-number field and always returns false, so the field still handles every
// event itself.
bool MemberPagesView::eventFilter(QObject* watched, QEvent* event) {
  if (watched != edtSaveCardID_) return false;
  if (event->type() == QEvent::KeyRelease) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Tab, Enter and Return, Escape and the arrow keys do not count as edits; any other key
    // release sends the field's current text to the model.
    if (key == Qt::Key_Tab || key == Qt::Key_Return || key == Qt::Key_Enter ||
        key == Qt::Key_Escape || key == Qt::Key_Up || key == Qt::Key_Down ||
        key == Qt::Key_Left || key == Qt::Key_Right) {
      return false;
    }
    form_.edtSaveCardIDKeyUp(edtSaveCardID_->text().toStdString());
    if (makers_.redraw) makers_.redraw();
  } else if (event->type() == QEvent::FocusOut && !drawing_) {
    form_.edtSaveCardIDExit();
    if (makers_.redraw) makers_.redraw();
  }
  return false;
}

// Returns the card-number field only while the card-number page is active; on every other page
// there is no search field and the result is nullptr.
QLineEdit* MemberPagesView::SearchField(const PayBillState& s) const {
  return s.page == PayPage::kCardNumber ? edtSaveCardID_ : nullptr;
}

// Takes a form-level key code and returns true when this view used the key. The caller then stops
// it there; false leaves it to the widget.
bool MemberPagesView::KeyPress(QObject* watched, int form_key) {
  if (watched == edtSaveCardID_) {
    // Only digits, Backspace, Enter and Delete reach the card field.
    if (form_key == 38 || form_key == 40 || form_key == 13) {
      form_.edtSaveCardIDKeyDown(form_key);
      if (makers_.redraw) makers_.redraw();
      return true;
    }
    return false;
  }
  // Code 13 in the amount field acts like pressing the card page's OK button.
  if (watched == edtSaveCardMoneys_ && form_key == 13) {
    form_.btnOk3Click();
    if (makers_.redraw) makers_.redraw();
    return true;
  }
  // Code 13 in the scan field goes to the model's key handler.
  if (watched == edtScan_ && form_key == 13) {
    form_.edtScanKeyDown(13);
    if (makers_.redraw) makers_.redraw();
    return true;
  }
  return false;
}

// Copies the whole state into the widgets. drawing_ stays true throughout so that the signal
// handlers can tell these updates apart from user actions.
void MemberPagesView::Redraw(const PayBillState& s) {
  drawing_ = true;
  Put(edtSaveCardID_, s.edtSaveCardID);
  Put(edtSaveCardMoneys_, s.edtSaveCardMoneys);
  lbGuest_->setText(Q(s.lbGuest));
  lbSaveMoneys_->setText(Q(s.lbSaveMoneys));
  const WshPageState& w = s.wsh;
  Put(edtWshCode_, w.edtWshCode);
  edtWshCode_->setEnabled(w.edtWshCode_enabled);
  btnWshRead_->setEnabled(w.btnWshRead_enabled);
  wsh_labels_[0]->setText(U("会员：") + Q(w.lbWshGuestName));
  wsh_labels_[1]->setText(U("储值：") + Q(w.lbWshCzJe));
  wsh_labels_[2]->setText(U("积分：") + Q(w.lbWshJfJe));
  Put(edtWshCzje_, w.edtWshCzje);
  Put(edtWshJfJe_, w.edtWshJfJe);
  edtWshCzje_->setEnabled(w.edtWshCzje_enabled);
  edtWshJfJe_->setEnabled(w.edtWshJfJe_enabled);
  dbGrdWsh_->setEnabled(w.dbGrdWsh_enabled);
  btnWshOk_->setEnabled(w.btnWshOk_enabled);
  btnWshTicketValue_->setEnabled(w.btnWshTicketValue_enabled);
  // setRowCount trims extra rows or adds empty ones, and Cell fills the new ones. Column 0 numbers
  // rows from 1, so row 0 shows "1".
  dbGrdWsh_->setRowCount(static_cast<int>(w.dstWsh.size()));
  for (int row = 0; row < static_cast<int>(w.dstWsh.size()); ++row) {
    const WshCoupon& coupon = w.dstWsh[static_cast<std::size_t>(row)];
    Cell(dbGrdWsh_, row, 0, QString::number(row + 1));
    Cell(dbGrdWsh_, row, 1, Q(coupon.Name));
    Cell(dbGrdWsh_, row, 2, Q(Money2(coupon.Values)));
    Cell(dbGrdWsh_, row, 3, Q(coupon.Yxq));
    Cell(dbGrdWsh_, row, 4, {}, true, coupon.Used);
  }
  // A negative current index leaves the selection unchanged.
  if (w.current >= 0) dbGrdWsh_->selectRow(w.current);
  dbGrdWsh_->resizeColumnsToContents();

  const OnlinePageState& o = s.online;
  Put(edtOnLineCardID_, o.edtOnLineCardID);
  edtOnLineCardID_->setEnabled(o.edtOnLineCardID_enabled);
  btnOnLineRead_->setEnabled(o.btnOnLineRead_enabled);
  online_labels_[0]->setText(U("会员：") + Q(o.lbOnLineGuestName));
  online_labels_[1]->setText(U("电话：") + Q(o.lbOnLineGuestPhone));
  online_labels_[2]->setText(U("储值：") + Q(o.lbOnlineCzje));
  online_labels_[3]->setText(U("积分：") + Q(o.lbOnLineJfje));
  Put(edtOnLineCzJe_, o.edtOnLineCzJe);
  Put(edtOnLineJfje_, o.edtOnLineJfje);
  edtOnLineCzJe_->setEnabled(o.edtOnLineCzJe_enabled);
  edtOnLineJfje_->setEnabled(o.edtOnLineJfje_enabled);
  dbGrdOnLineTicket_->setEnabled(o.dbGrdOnLineTicket_enabled);
  btnOnLineOk_->setEnabled(o.btnOnLineOk_enabled);
  // Same reuse pattern as the member-platform grid; this grid's check cell is column 2.
  dbGrdOnLineTicket_->setRowCount(static_cast<int>(o.dstOnLineTicket.size()));
  for (int row = 0; row < static_cast<int>(o.dstOnLineTicket.size()); ++row) {
    const OnlineCoupon& c = o.dstOnLineTicket[static_cast<std::size_t>(row)];
    Cell(dbGrdOnLineTicket_, row, 0, QString::number(row + 1));
    Cell(dbGrdOnLineTicket_, row, 1, Q(c.name));
    Cell(dbGrdOnLineTicket_, row, 2, {}, true, c.Used);
    Cell(dbGrdOnLineTicket_, row, 3, Q(Money2(c.cash)));
    Cell(dbGrdOnLineTicket_, row, 4, Q(c.coid));
    Cell(dbGrdOnLineTicket_, row, 5, Q(c.yxq));
    Cell(dbGrdOnLineTicket_, row, 6, Q(Money2(c.requireamt)));
    Cell(dbGrdOnLineTicket_, row, 7, Q(c.info));
  }
  dbGrdOnLineTicket_->resizeColumnsToContents();

  const ScanPageState& scan = s.scan;
  Put(edtScan_, scan.edtScan);
  edtScan_->setEnabled(scan.edtScan_enabled);
  btnScanOk_->setEnabled(scan.btnScanOk_enabled);
  btnScanCancel_->setEnabled(scan.btnScanCancel_enabled);
  btnScanStop_->setVisible(scan.btnScanStop_visible);
  btnScanRelease_->setVisible(scan.btnScanRelease_visible);
  lbOptInfo_->setText(Q(scan.lbOptInfo));
  // Starts the timer only when it is not already running, because start() on a running QTimer
  // would restart its one-second wait.
  if (scan.waiting && !scan_timer_->isActive()) scan_timer_->start();
  if (!scan.waiting && scan_timer_->isActive()) scan_timer_->stop();
  // Cleared last, so any signals fired above were all seen with drawing_ set.
  drawing_ = false;
}

}  // namespace backoffice::checkout
