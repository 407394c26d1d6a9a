/*
 * Builds and drives the bill checkout dialog for a TFrm_PayBill form model. The constructor lays
 * out the widgets, registers each named control in controls_, and routes edits, clicks and key
 * presses to the form's handler methods. After each call into the form, Redraw copies the form's
 * state back into the widgets. While it does so, drawing_ is set, so the signals raised by that
 * copying are not sent back to the form. While the form waits on a platform, WaitForPlatform runs
 * a nested event loop that blocks input and records Esc or a close as a pending leave, which the
 * next Redraw acts on.
 */
#include "backoffice/checkout/pay_bill_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QEventLoop>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>

#include "backoffice/checkout/card_reader_page_view.h"
#include "backoffice/checkout/field_keys_validator.h"
#include "backoffice/checkout/member_pages_view.h"
#include "backoffice/common/host/bill_dialog_view.h"
#include "platform/money/money_text.h"
#include "platform/ui/form_widgets.h"

namespace backoffice::checkout {
namespace {

using platform::ui::ColumnKind;

// The titles of the kDetailColumns, and how each column is sized.
const platform::ui::GridColumn kDetailTitles[] = {
    {"序", ColumnKind::kRowNumber},  {"编号", ColumnKind::kCode},
    {"名称", ColumnKind::kName},     {"数量", ColumnKind::kQuantity},
    {"单位", ColumnKind::kText},     {"单价", ColumnKind::kMoney},
    {"金额", ColumnKind::kMoney},    {"可折", ColumnKind::kFlag},
    {"折扣%", ColumnKind::kPercent}, {"外带", ColumnKind::kFlag},
    {"赠送", ColumnKind::kFlag},     {"包桌", ColumnKind::kFlag},
    {"叫起", ColumnKind::kFlag},     {"完成", ColumnKind::kFlag}};
// Keeps the titles in step with kDetailColumns: adding a column to one without the other fails to
// compile.
static_assert(std::size(kDetailTitles) == std::size(kDetailColumns));
// The payments, the bank cards and the meal tickets.
const platform::ui::GridColumn kPayTitles[] = {{"付款方式", ColumnKind::kName},
                                               {"金额", ColumnKind::kMoney},
                                               {"备注", ColumnKind::kName}};
const platform::ui::GridColumn kCreditCardTitles[] = {
    {"序", ColumnKind::kRowNumber},
    {"名称", ColumnKind::kName},
    {"手续费", ColumnKind::kMoney},
    {"发卡银行", ColumnKind::kName}};
const platform::ui::GridColumn kMealTicketTitles[] = {
    {"序号", ColumnKind::kRowNumber},
    {"名称", ColumnKind::kName},
    {"面值", ColumnKind::kMoney},
    {"使用数量", ColumnKind::kQuantity}};

}  // namespace

using platform::ui::ColumnKinds;
using platform::ui::ColumnTitles;
using platform::ui::FitGridColumns;
using platform::ui::FormKey;
using platform::ui::MakeGrid;
using platform::ui::Q;
using platform::ui::SetCell;
using platform::ui::SetEditText;

// Every line edit is made here so that it is registered by object name in controls_, which
// KeyPress, FocusOut, Redraw and focus requests use to find it, and so that its events pass
// through this view's eventFilter. A read-only field also loses focus, so Tab skips it.
QLineEdit* PayBillView::Edit(const char* name, QWidget* parent,
                             bool read_only) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setReadOnly(read_only);
  if (read_only) edit->setFocusPolicy(Qt::NoFocus);
  controls_[name] = edit;
  edit->installEventFilter(this);
  FilterFieldKeys(edit);
  return edit;
}

QPushButton* PayBillView::Button(const char* name, const char* text,
                                 QWidget* parent) {
  auto* button = new QPushButton(QString::fromUtf8(text), parent);
  button->setObjectName(name);
  // With autoDefault off, Enter in a field does not press a button on its own; KeyPress decides
  // what Enter does.
  button->setAutoDefault(false);
  controls_[name] = button;
  button->installEventFilter(this);
  return button;
}

PayBillView::PayBillView(TFrm_PayBill& form, QWidget* parent)
    : QDialog(parent), form_(form) {
  // The form calls back into the view when it must wait for a platform. The destructor clears this
  // hook so the form cannot call into a destroyed view.
  form_.SetPlatformWait([this](const std::function<bool()>& done) {
    return WaitForPlatform(done);
  });
  const PayBillState& s = form_.state();
  common::FrameBillDialog(*this, "TFrm_PayBill", "单据结账", s.full_screen, 980,
                          606, /*maximized=*/true);
  auto* root = new QVBoxLayout(this);

  pnlTop_ = new QWidget(this);
  pnlTop_->setObjectName("pnlTop");
  pnlTop_->setFixedHeight(52);
  auto* top = new QHBoxLayout(pnlTop_);
  // The factory makes the table field through Edit, so it is registered and filtered like every
  // other control.
  common::MakeTableBar(
      pnlTop_, *top,
      [this](QWidget* parent) { return Edit("edtTable", parent); },
      "btnTableSearch", /*picker_focus=*/true, /*stretch=*/0, head_);
  root->addWidget(pnlTop_);

  auto* collect = new QGroupBox(QString::fromUtf8("单据结账信息"), this);
  collect->setObjectName("grpbxCollect");
  auto* halves = new QHBoxLayout(collect);
  pnlOpt_ = new QWidget(collect);
  pnlOpt_->setObjectName("pnlOpt");
  auto* opt = new QGridLayout(pnlOpt_);
  opt->setVerticalSpacing(12);  // the amounts 34 px apart, in every state
  const auto label = [this](const char* text) {
    return new QLabel(QString::fromUtf8(text), pnlOpt_);
  };
  head_.lbService = label("服务费%：");
  head_.lbService->setObjectName("lbService");
  opt->addWidget(head_.lbService, 0, 0);
  head_.edtServiceRate = Edit("edtServiceRate", pnlOpt_);
  opt->addWidget(head_.edtServiceRate, 0, 1);
  opt->addWidget(label("折扣率%："), 0, 2);
  edtDiscountRate_ = Edit("edtDiscountRate", pnlOpt_);
  edtDiscountRate_->setMaxLength(3);
  opt->addWidget(edtDiscountRate_, 0, 3);
  head_.ckbxDisCount = new QCheckBox(QString::fromUtf8("全单折"), pnlOpt_);
  head_.ckbxDisCount->setObjectName("ckbxDisCount");
  head_.ckbxDisCount->installEventFilter(this);
  controls_["ckbxDisCount"] = head_.ckbxDisCount;
  opt->addWidget(head_.ckbxDisCount, 0, 4);
  const std::pair<const char*, const char*> amounts[] = {
      {"可折扣消费：", "edtCanDiscountMoney"},
      {"不打折消费：", "edtNotDiscountMoney"},
      {"可用券消费：", "edtCanUseTicketMoney"},
      {"可返券消费：", "edtReturnTicketMoney"},
      {"赠送金额：", "edtLargessMoney"},
      {"折扣金额：", "edtDisCountMoney"},
      {"服务费金额：", "edtServiceMoney"},
      {"应收金额：", "edtActualPay"}};
  // The eight amounts go two to a row, starting at grid row 1. For example, i=0 takes columns 0–1
  // and i=1 takes columns 2–3, after which row advances. So i=6 and i=7 land on row 4, and row is
  // 5 after the loop.
  int row = 1;
  for (std::size_t i = 0; i < std::size(amounts); ++i) {
    const int column = static_cast<int>(i % 2) * 2;
    opt->addWidget(label(amounts[i].first), row, column);
    opt->addWidget(Edit(amounts[i].second, pnlOpt_, true), row, column + 1);
    if (i % 2 == 1) ++row;
  }
  opt->addWidget(label("付款方式："), row, 0);
  cmbxType_ = new QComboBox(pnlOpt_);
  head_.cmbxType = cmbxType_;
  cmbxType_->setObjectName("cmbxType");
  cmbxType_->installEventFilter(this);
  controls_["cmbxType"] = cmbxType_;
  for (const std::string& name : s.pay_mode_names) cmbxType_->addItem(Q(name));
  QFont list_font = cmbxType_->font();
  // Derived from the state's font size: a font_size of 18 gives 18/2+4 = 13 points. Integer
  // division means 17 gives 12.
  list_font.setPointSize(s.font_size / 2 + 4);
  cmbxType_->setFont(list_font);
  // The combo spans columns 1 to 3, and row moves on to the pay money line.
  opt->addWidget(cmbxType_, row++, 1, 1, 3);
  opt->addWidget(label("付款金额："), row, 0);
  edtPayMoney_ = Edit("edtPayMoney", pnlOpt_);
  opt->addWidget(edtPayMoney_, row, 1);
  opt->addWidget(label("找零金额："), row, 2);
  edtReturnMoney_ = Edit("edtReturnMoney", pnlOpt_, true);
  // The change field is read-only and also disabled, so it can be seen but never typed in or
  // focused.
  edtReturnMoney_->setEnabled(false);
  // Once paid both stay disabled yet show what was handed over and the
  // change: their text keeps its full colour.
  for (QLineEdit* amount : {edtPayMoney_, edtReturnMoney_}) {
    QPalette palette = amount->palette();
    palette.setColor(QPalette::Disabled, QPalette::Text,
                     palette.color(QPalette::Active, QPalette::Text));
    amount->setPalette(palette);
  }
  opt->addWidget(edtReturnMoney_, row++, 3);
  lblInvoice_ = label("发票金额：");
  lblInvoice_->setObjectName("lblInvoice");
  opt->addWidget(lblInvoice_, row, 0);
  edtInvoiceMoney_ = Edit("edtInvoiceMoney", pnlOpt_);
  opt->addWidget(edtInvoiceMoney_, row++, 1);
  auto* buttons = new QHBoxLayout();
  btnPrint_ = Button("btnPrint", "打印", pnlOpt_);
  btnOk_ = Button("btnOk", "确定", pnlOpt_);
  QPushButton* cancel = Button("spdbtnCancel", "取消", pnlOpt_);
  buttons->addWidget(btnPrint_);
  buttons->addWidget(btnOk_);
  buttons->addWidget(cancel);
  opt->addLayout(buttons, row, 0, 1, 5);
  halves->addWidget(pnlOpt_, 3);

  // Redraw picks the page with setCurrentIndex(static_cast<int>(s.page)), so the order of the
  // addWidget calls below must follow the PayPage values.
  ntbkInfos_ = new QStackedWidget(collect);
  ntbkInfos_->setObjectName("ntbkInfos");
  dbGrdPay_ = MakeGrid("dbGrdPay", ColumnTitles(kPayTitles), ntbkInfos_);
  dbGrdPay_->installEventFilter(this);
  ntbkInfos_->addWidget(dbGrdPay_);

  auto* bank = new QWidget(ntbkInfos_);
  auto* bank_layout = new QGridLayout(bank);
  dbGrdCreditCard_ =
      MakeGrid("dbGrdCreditCard", ColumnTitles(kCreditCardTitles), bank);
  dbGrdCreditCard_->installEventFilter(this);
  bank_layout->addWidget(dbGrdCreditCard_, 0, 0, 1, 4);
  bank_layout->addWidget(new QLabel(QString::fromUtf8("银联单号："), bank), 1,
                         0);
  edtCreditNo_ = Edit("edtCreditNo", bank);
  bank_layout->addWidget(edtCreditNo_, 1, 1);
  bank_layout->addWidget(Button("btnOK2", "确定", bank), 1, 2);
  bank_layout->addWidget(Button("btnCancel1", "取消", bank), 1, 3);
  ntbkInfos_->addWidget(bank);
  card_reader_ = new CardReaderPageView(
      form_, [this] { Redraw(); }, ntbkInfos_);
  // The card reader page's own controls join controls_, so focus requests from the form can reach
  // them as well.
  controls_.insert(card_reader_->controls().begin(),
                   card_reader_->controls().end());
  ntbkInfos_->addWidget(card_reader_);
  // This empty page only holds its index, so the pages after it keep their positions.
  ntbkInfos_->addWidget(new QWidget(ntbkInfos_));

  auto* credit = new QWidget(ntbkInfos_);
  auto* credit_layout = new QGridLayout(credit);
  credit_layout->addWidget(new QLabel(QString::fromUtf8("客户卡号："), credit),
                           0, 0);
  edtGuestID_ = Edit("edtGuestID", credit);
  credit_layout->addWidget(edtGuestID_, 0, 1);
  // Four label rows, 1 to 4, whose texts Redraw sets from the guest credit fields of the state.
  for (int i = 0; i < 4; ++i) {
    credit_labels_[i] = new QLabel(credit);
    credit_layout->addWidget(credit_labels_[i], 1 + i, 0, 1, 2);
  }
  credit_labels_[0]->setObjectName("lblGuestName");
  credit_labels_[1]->setObjectName("lblCreditLimit");
  credit_labels_[2]->setObjectName("lblCreditUsed");
  credit_labels_[3]->setObjectName("lblCreditLeft");
  credit_layout->addWidget(new QLabel(QString::fromUtf8("签单金额："), credit),
                           5, 0);
  edtMoneys_ = Edit("edtMoneys", credit);
  credit_layout->addWidget(edtMoneys_, 5, 1);
  auto* credit_buttons = new QHBoxLayout();
  credit_buttons->addWidget(Button("btnOK4", "确定", credit));
  credit_buttons->addWidget(Button("btnCancel4", "取消", credit));
  credit_layout->addLayout(credit_buttons, 6, 0, 1, 2);
  credit_layout->setRowStretch(7, 1);
  ntbkInfos_->addWidget(credit);

  auto* tickets = new QWidget(ntbkInfos_);
  auto* tickets_layout = new QVBoxLayout(tickets);
  dbGrdMealTicket_ =
      MakeGrid("dbGrdMealTicket", ColumnTitles(kMealTicketTitles), tickets);
  // Meal-ticket counts are edited in the grid itself; Redraw makes only the count column editable.
  dbGrdMealTicket_->setEditTriggers(QAbstractItemView::AllEditTriggers);
  dbGrdMealTicket_->installEventFilter(this);
  tickets_layout->addWidget(dbGrdMealTicket_);
  auto* ticket_buttons = new QHBoxLayout();
  ticket_buttons->addWidget(Button("btnOK5", "确定", tickets));
  ticket_buttons->addWidget(Button("btnCancel5", "取消", tickets));
  tickets_layout->addLayout(ticket_buttons);
  ntbkInfos_->addWidget(tickets);
  // MemberPagesView receives the view's own factories, so its fields and buttons are registered
  // and filtered the same way. Its redraw callback lets it refresh the whole dialog after its own
  // calls into the form.
  member_pages_ = new MemberPagesView(
      form_, ntbkInfos_,
      {.edit = [this](const char* name,
                      QWidget* parent) { return Edit(name, parent); },
       .button = [this](const char* name, const char* text,
                        QWidget* parent) { return Button(name, text, parent); },
       .grid = [](const char* name, const QStringList& titles,
                  QWidget* parent) { return MakeGrid(name, titles, parent); },
       .redraw = [this] { Redraw(); }});
  halves->addWidget(ntbkInfos_, 2);
  root->addWidget(collect);

  // The amounts and the payment entry keep their place whichever page the
  // notebook shows: the pages live within the height of the amounts.
  ntbkInfos_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
  collect->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

  auto* bottom = new QHBoxLayout();
  dbGrdDetail_ = MakeGrid("dbGrdDetail", ColumnTitles(kDetailTitles), this);
  dbGrdDetail_->installEventFilter(this);
  bottom->addWidget(dbGrdDetail_, 1);
  pnlKey_ = platform::ui::MakeKeypad(this);
  // As narrow as its keys allow: the dish grid beside it needs the width.
  pnlKey_->setFixedWidth(pnlKey_->minimumSizeHint().width());
  bottom->addWidget(pnlKey_);
  root->addLayout(bottom, 1);

  // The search popup is a ToolTip window that takes no focus, so typing stays in the field it
  // drops from. Redraw fills it, places it and shows or hides it.
  search_list_ = MakeGrid("pnlGuestCredit", {}, this);
  search_list_->setWindowFlags(Qt::ToolTip);
  search_list_->horizontalHeader()->hide();
  search_list_->setFocusPolicy(Qt::NoFocus);

  // Events to the model.
  common::ConnectBillHead(head_, form_, *this);
  // textEdited fires only for the user's own edits, not for text that Redraw sets, so Redraw's
  // updates do not loop back into the form.
  connect(edtPayMoney_, &QLineEdit::textEdited, this, [this](const QString& t) {
    form_.edtPayMoneyChange(t.toStdString());
    Redraw();
  });
  // Unlike the pay money field, an invoice edit triggers no Redraw; the new value shows at the
  // next one.
  connect(edtInvoiceMoney_, &QLineEdit::textEdited, this,
          [this](const QString& t) {
            form_.edtInvoiceMoneyChange(t.toStdString());
          });
  connect(edtCreditNo_, &QLineEdit::textEdited, this, [this](const QString& t) {
    form_.edtCreditNoChange(t.toStdString());
  });
  connect(edtMoneys_, &QLineEdit::textEdited, this,
          [this](const QString& t) { form_.edtMoneysChange(t.toStdString()); });
  connect(dbGrdCreditCard_, &QTableWidget::currentCellChanged, this,
          [this](int current, int, int, int) {
            // currentCellChanged also fires while Redraw resizes and selects rows; drawing_ keeps
            // those from reaching the form.
            if (!drawing_) form_.dbGrdCreditCardClick(current);
          });
  connect(dbGrdMealTicket_, &QTableWidget::itemChanged, this,
          [this](QTableWidgetItem* item) {
            // itemChanged also fires for the SetCell writes in Redraw; only edits the user makes
            // to column 3, the count, are passed on.
            if (drawing_ || item->column() != 3) return;
            form_.dbGrdMealTicketSetNums(item->row(),
                                         item->text().toStdString());
            Redraw();
          });
  connect(search_list_, &QTableWidget::cellDoubleClicked, this,
          [this](int row, int) {
            // The same popup serves two pages, so a double click goes to a different form handler
            // depending on the current page.
            if (form_.state().page == PayPage::kCardNumber) {
              form_.pnlGuestSaveClick(row);
            } else {
              form_.pnlGuestCreditClick(row);
            }
            Redraw();
          });
  // on_click connects a button registered by name: the handler runs on the form and a Redraw
  // follows. The cast relies on the name having been registered through Button.
  const auto on_click = [this](const char* name,
                               std::function<void(TFrm_PayBill&)> handler) {
    connect(static_cast<QPushButton*>(controls_[name]), &QPushButton::clicked,
            this, [this, handler = std::move(handler)] {
              handler(form_);
              Redraw();
            });
  };
  on_click("btnPrint", [](TFrm_PayBill& f) { f.btnPrintClick(); });
  on_click("btnOk", [](TFrm_PayBill& f) { f.btnOkClick(); });
  on_click("spdbtnCancel", [](TFrm_PayBill& f) { f.FormClose(); });
  on_click("btnOK2", [](TFrm_PayBill& f) { f.btnOK2Click(); });
  on_click("btnOK4", [](TFrm_PayBill& f) { f.btnOK4Click(); });
  on_click("btnOK5", [](TFrm_PayBill& f) { f.btnOK5Click(); });
  // All three page cancel buttons share one form handler.
  for (const char* cancel : {"btnCancel1", "btnCancel4", "btnCancel5"}) {
    on_click(cancel, [](TFrm_PayBill& f) { f.btnCancel1Click(); });
  }
  // Fills the widgets from the form's starting state before the dialog is first shown.
  Redraw();
}

namespace {

// While the form waits for a platform: input goes nowhere, except Esc and
// closing a window, which say the person leaves.
class PlatformWaitFilter final : public QObject {
 public:
  // Set by an Esc key press or a close request; WaitForPlatform reads it both to end the wait and
  // to leave afterwards.
  bool left = false;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
          left = true;
        }
        // Every key press is swallowed, Esc included; Esc only sets the flag.
        return true;
      case QEvent::Close:
        left = true;
        // Ignoring the close keeps the window open; the leave is acted on only after the wait
        // ends.
        event->ignore();
        return true;
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
        return true;
      default:
        // Other events, such as paint and timer events, pass through, so the dialog keeps drawing
        // and the poll timer keeps firing.
        return false;
    }
  }
};

}  // namespace

PayBillView::~PayBillView() { form_.SetPlatformWait(nullptr); }

// Returns whether done() holds when the wait ends. A false result means the person left before the
// platform finished.
bool PayBillView::WaitForPlatform(const std::function<bool()>& done) {
  Redraw();  // the page says that the platform is being asked
  PlatformWaitFilter filter;
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(50);
  // No signal reports the platform's answer, so done() is polled every 50 ms. The loop also ends
  // once the filter has seen a leave.
  connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done() || filter.left) loop.quit();
  });
  // The filter sits on the application, so input to any window, the popup included, is blocked
  // while the wait lasts.
  qApp->installEventFilter(&filter);
  poll.start();
  // If the platform is already done, no nested loop runs at all.
  if (!done()) loop.exec();
  qApp->removeEventFilter(&filter);
  // The form is still inside its wait here, so the leave is only recorded; Redraw closes the form
  // once PlatformBusy is false.
  if (filter.left) leave_pending_ = true;
  return done();
}

// Both Esc and the window's close button come here. The dialog closes only if the form's state
// then says closed.
void PayBillView::reject() {
  // Skips FormClose when the form has already closed, so it is not called twice.
  if (!form_.state().closed) form_.FormClose();
  if (!form_.state().closed) {  // the form said why it stays open
    Redraw();
    return;
  }
  QDialog::reject();
}

// Returns true when the key is consumed. The member pages see each key first, and Esc always goes
// to reject.
bool PayBillView::KeyPress(QObject* watched, int key) {
  const QString name = watched->objectName();
  const int form_key = FormKey(key);
  if (member_pages_ != nullptr && member_pages_->KeyPress(watched, form_key)) {
    return true;
  }
  if (key == Qt::Key_Escape) {
    reject();
    return true;
  }
  if (name == "edtTable" && form_key == 13) {
    form_.edtTableKeyDown(13);
    Redraw();
    // The form may have moved focus during the Redraw. The view steps to the next control only if
    // focus is still on the table field.
    if (!head_.edtTable->hasFocus()) return true;
    focusNextChild();
    return true;
  }
  if (name == "cmbxType") {
    // Runs for every key pressed on the combo, before the key itself is checked.
    form_.cmbxTypeKeyPress();
    if (form_key == 8) {
      cmbxType_->showPopup();
      return true;
    }
    if (form_key == 13) {
      form_.cmbxTypeKeyDown(13);
      Redraw();
      return true;
    }
    // Any other key reaches the combo itself.
    return false;
  }
  static const char* const kMoneyFields[] = {"edtPayMoney", "edtInvoiceMoney",
                                             "edtMoneys"};
  // Only the field whose name matches and form key 13 count. For edtMoneys this moves focus to
  // btnOK4 instead of calling the form.
  for (const char* field : kMoneyFields) {
    if (name != field || form_key != 13) continue;
    if (name == "edtPayMoney") {
      form_.edtPayMoneyKeyDown(13);
    } else if (name == "edtInvoiceMoney") {
      form_.edtInvoiceMoneyKeyDown(13);
    } else {
      controls_["btnOK4"]->setFocus(Qt::TabFocusReason);
    }
    Redraw();
    return true;
  }
  if (name == "edtGuestID" &&
      (form_key == 38 || form_key == 40 || form_key == 13)) {
    form_.edtGuestIDKeyDown(form_key);
    Redraw();
    return true;
  }
  if (form_key == 13) {
    // On a button, form key 13 clicks it, which reaches the form through on_click. In the credit
    // number field it moves focus to btnOK2, and in any other control it steps focus like Tab.
    if (auto* button = qobject_cast<QPushButton*>(watched)) {
      button->click();
      return true;
    }
    if (name == "edtCreditNo") {
      controls_["btnOK2"]->setFocus(Qt::TabFocusReason);
      return true;
    }
    focusNextChild();
    return true;
  }
  return false;
}

// Reports leaving one of four fields to the form, with the field's current text. Other controls
// return early with no Redraw.
void PayBillView::FocusOut(QObject* watched) {
  const QString name = watched->objectName();
  if (name == "edtTable") {
    form_.edtTableExit(head_.edtTable->text().toStdString());
  } else if (name == "edtServiceRate") {
    form_.edtServiceRateExit(head_.edtServiceRate->text().toStdString());
  } else if (name == "edtDiscountRate") {
    form_.edtDiscountRateExit(edtDiscountRate_->text().toStdString());
  } else if (name == "cmbxType") {
    form_.cmbxTypeExit();
  } else {
    return;
  }
  Redraw();
}

bool PayBillView::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      return KeyPress(watched, key->key());
    }
    case QEvent::KeyRelease: {
      auto* key = static_cast<QKeyEvent*>(event);
      // Releases in the guest ID field whose form key is 0, other than Tab, Esc, Left and Right,
      // send the field's text to the form, and the Redraw after it refreshes the search popup.
      if (watched == edtGuestID_ && FormKey(key->key()) == 0 &&
          key->key() != Qt::Key_Tab && key->key() != Qt::Key_Escape &&
          key->key() != Qt::Key_Left && key->key() != Qt::Key_Right) {
        form_.edtGuestIDKeyUp(edtGuestID_->text().toStdString());
        Redraw();
      }
      return false;
    }
    case QEvent::FocusIn:
      // Focus changes caused by Redraw are not reported to the form. After entering a control,
      // only the keypad's visibility is refreshed, not the whole view.
      if (!drawing_) {
        form_.ControlEnter(watched->objectName().toStdString());
        pnlKey_->setVisible(form_.state().keypad_visible);
      }
      return false;
    case QEvent::FocusOut:
      // IsFieldExit decides which focus losses count as leaving a field.
      if (platform::ui::IsFieldExit(event) && !drawing_) FocusOut(watched);
      return false;
    default:
      return false;
  }
}

// Hands the form's focus request and its serial to ApplyFocusRequest, together with
// applied_focus_, which the view keeps from one call to the next.
void PayBillView::ApplyFocus() {
  platform::ui::ApplyFocusRequest(controls_, form_.state().focus,
                                  form_.state().focus_serial, applied_focus_);
}

void PayBillView::Redraw() {
  // A leave recorded during a platform wait is acted on at the first Redraw where the form is
  // still open and the platform is no longer busy.
  if (leave_pending_ && !form_.state().closed && !form_.PlatformBusy()) {
    leave_pending_ = false;
    form_.FormClose();
  }
  const PayBillState& s = form_.state();
  if (s.closed) {
    search_list_->hide();
    // The dialog ends as Accepted only when the bill was settled. The isVisible check keeps done
    // from running before the dialog is shown.
    if (isVisible()) done(s.settled ? Accepted : Rejected);
    return;
  }
  // drawing_ stays set until every widget is written, so the signals fired by setRowCount, SetCell
  // and selectRow are dropped by the handlers connected in the constructor.
  drawing_ = true;
  common::DrawBillHead(head_, s);
  SetEditText(head_.edtServiceRate, s.edtServiceRate);
  SetEditText(edtDiscountRate_, s.edtDiscountRate);
  head_.edtServiceRate->setEnabled(s.rates_enabled);
  edtDiscountRate_->setEnabled(s.rates_enabled);
  head_.ckbxDisCount->setEnabled(s.rates_enabled);
  const std::pair<const char*, const std::string*> amounts[] = {
      {"edtCanDiscountMoney", &s.edtCanDiscountMoney},
      {"edtNotDiscountMoney", &s.edtNotDiscountMoney},
      {"edtCanUseTicketMoney", &s.edtCanUseTicketMoney},
      {"edtReturnTicketMoney", &s.edtReturnTicketMoney},
      {"edtLargessMoney", &s.edtLargessMoney},
      {"edtDisCountMoney", &s.edtDisCountMoney},
      {"edtServiceMoney", &s.edtServiceMoney},
      {"edtActualPay", &s.edtActualPay}};
  for (const auto& [name, text] : amounts) {
    SetEditText(static_cast<QLineEdit*>(controls_[name]), *text);
  }
  SetEditText(edtPayMoney_, s.edtPayMoney);
  edtPayMoney_->setEnabled(s.edtPayMoney_enabled);
  SetEditText(edtReturnMoney_, s.edtReturnMoney);
  lblInvoice_->setVisible(s.invoice_visible);
  edtInvoiceMoney_->setVisible(s.invoice_visible);
  SetEditText(edtInvoiceMoney_, s.edtInvoiceMoney);
  btnPrint_->setVisible(s.print_visible);
  btnPrint_->setEnabled(s.btnPrint_enabled);
  btnOk_->setEnabled(s.btnOk_enabled);
  pnlTop_->setEnabled(s.entry_enabled || s.table_while_held);
  pnlOpt_->setEnabled(s.entry_enabled);
  dbGrdDetail_->setEnabled(s.entry_enabled);
  ntbkInfos_->setCurrentIndex(static_cast<int>(s.page));
  card_reader_->Redraw();

  // Each grid is resized to the state's row count and every cell is rewritten, so no rows are left
  // over from an earlier draw.
  dbGrdPay_->setRowCount(static_cast<int>(s.dstPay.size()));
  for (int row = 0; row < static_cast<int>(s.dstPay.size()); ++row) {
    const PaymentGridRow& pay = s.dstPay[static_cast<std::size_t>(row)];
    SetCell(dbGrdPay_, row, 0, Q(pay.PayModeName));
    SetCell(dbGrdPay_, row, 1, Q(platform::money::FormatMoney2(pay.PayAmount)));
    SetCell(dbGrdPay_, row, 2, Q(pay.Remark));
  }
  FitGridColumns(dbGrdPay_, ColumnKinds(kPayTitles));
  dbGrdCreditCard_->setRowCount(static_cast<int>(s.credit_cards.size()));
  for (int row = 0; row < static_cast<int>(s.credit_cards.size()); ++row) {
    const BankCardType& card = s.credit_cards[static_cast<std::size_t>(row)];
    SetCell(dbGrdCreditCard_, row, 0, QString::number(card.CardType_ID));
    SetCell(dbGrdCreditCard_, row, 1, Q(card.CardType_Name));
    SetCell(dbGrdCreditCard_, row, 2,
            Q(platform::money::FormatMoney2(card.ChargeRate)));
    SetCell(dbGrdCreditCard_, row, 3, Q(card.BankName));
  }
  FitGridColumns(dbGrdCreditCard_, ColumnKinds(kCreditCardTitles));
  // A negative credit_card means no card is chosen, and the selection is left as it stands.
  if (s.credit_card >= 0) dbGrdCreditCard_->selectRow(s.credit_card);
  SetEditText(edtCreditNo_, s.edtCreditNo);
  SetEditText(edtGuestID_, s.edtGuestID);
  SetEditText(edtMoneys_, s.edtMoneys);
  const std::string* credit_texts[] = {&s.lblGuestName, &s.lblCreditLimit,
                                       &s.lblCreditUsed, &s.lblCreditLeft};
  for (int i = 0; i < 4; ++i) credit_labels_[i]->setText(Q(*credit_texts[i]));
  dbGrdMealTicket_->setRowCount(static_cast<int>(s.meal_tickets.size()));
  for (int row = 0; row < static_cast<int>(s.meal_tickets.size()); ++row) {
    const MealTicketRow& ticket = s.meal_tickets[static_cast<std::size_t>(row)];
    SetCell(dbGrdMealTicket_, row, 0, QString::number(ticket.MealTicket_ID));
    SetCell(dbGrdMealTicket_, row, 1, Q(ticket.MealTicket_Name));
    SetCell(dbGrdMealTicket_, row, 2,
            Q(platform::money::FormatMoney2(ticket.MealTicketMoney)));
    SetCell(dbGrdMealTicket_, row, 3, QString::number(ticket.Nums));
    // Only the count column is made editable; the itemChanged handler listens for that column
    // alone.
    dbGrdMealTicket_->item(row, 3)->setFlags(
        Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
  }
  FitGridColumns(dbGrdMealTicket_, ColumnKinds(kMealTicketTitles));

  common::FillDetailGrid(dbGrdDetail_, s.lines, kDetailTitles);

  const TPxPanel& panel = form_.search_panel();
  // The popup is anchored to the guest ID field on the guest credit page, otherwise to the member
  // pages' search field if they return one. With no anchor it stays hidden even when the panel is
  // visible.
  QLineEdit* anchor = s.page == PayPage::kGuestCredit ? edtGuestID_ : nullptr;
  if (anchor == nullptr && member_pages_ != nullptr) {
    anchor = member_pages_->SearchField(s);
  }
  if (panel.visible() && anchor != nullptr) {
    search_list_->setColumnCount(static_cast<int>(panel.field_names().size()));
    search_list_->setRowCount(static_cast<int>(panel.shown_count()));
    for (std::size_t row = 0; row < panel.shown_count(); ++row) {
      const std::vector<std::string> cells = panel.ShownCells(row);
      for (std::size_t column = 0; column < cells.size(); ++column) {
        SetCell(search_list_, static_cast<int>(row), static_cast<int>(column),
                Q(cells[column]));
      }
    }
    if (panel.current() >= 0) search_list_->selectRow(panel.current());
    search_list_->resize(360, panel.FitHeight());
    const QPoint edit = anchor->mapTo(this, QPoint(0, 0));
    const QString typed = anchor->text().left(anchor->cursorPosition());
    // The popup's place is worked out from the field's left edge, the x just past the text before
    // the cursor plus 4 px, and the field's top plus 2. For example, a field at x=100 with 40 px
    // of typed text gives 144.
    const PopupPlace place = PlacePopup(
        edit.x(), edit.x() + anchor->fontMetrics().horizontalAdvance(typed) + 4,
        edit.y() + 2, search_list_->width(), search_list_->height(), width(),
        height());
    // PlacePopup works in dialog coordinates; the result is mapped to global coordinates because
    // the popup is a top-level window.
    search_list_->move(mapToGlobal(QPoint(place.left, place.top)));
    if (isVisible()) search_list_->show();
  } else {
    search_list_->hide();
  }
  if (member_pages_ != nullptr) member_pages_->Redraw(s);
  pnlKey_->setVisible(s.keypad_visible);
  // drawing_ is cleared before ApplyFocus so that the focus change it makes does reach
  // ControlEnter through eventFilter.
  drawing_ = false;
  ApplyFocus();
}

}  // namespace backoffice::checkout
