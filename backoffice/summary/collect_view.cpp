/*
 * Builds the Qt dialog for summarizing a bill over a TFrm_Collect model, which holds all the
 * logic. The constructor lays out the table bar, a four-column grid of caption and edit pairs
 * taken from kFields, the bill type, discount and buttons row, the detail grid, and a stacked pair
 * of pages: the totals history with a keypad, or the member card labels. Clicks, typed edits,
 * Enter, focus changes and card timer ticks are forwarded to the form, and Redraw then copies the
 * form's state back into the widgets. drawing_ keeps focus moves caused by drawing away from the
 * model, and exited_ stops a field's exit from running twice after Enter.
 */
#include "backoffice/summary/collect_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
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

#include "backoffice/common/host/bill_dialog_view.h"
#include "platform/ui/form_widgets.h"

namespace backoffice::summary {

using platform::ui::FormKey;
using platform::ui::Q;
using platform::ui::SetCell;
using platform::ui::SetEditText;

namespace {

// The fields of the state each edit shows, with its caption.
struct FieldOf {
  // Object name of the edit, and its key in controls_ and edits_.
  const char* name;
  const char* caption;
  // Member of CollectState that Redraw writes into this edit.
  std::string CollectState::*text;
  // Read-only edits take no focus, so Enter's focusNextChild passes over them.
  bool read_only;
};

// Table order fixes grid placement: entry at goes to row at/4, caption column (at%4)*2. For
// example, edtServiceRate is entry 5, so it sits in row 1 with its caption in column 2 and its
// edit in column 3. The 12 entries fill rows 0 to 2.
const FieldOf kFields[] = {
    {"edtCanDiscountMoney", "可折扣消费：", &CollectState::edtCanDiscountMoney,
     true},
    {"edtNotDiscountMoney", "不打折消费：", &CollectState::edtNotDiscountMoney,
     true},
    {"edtCanUseTicketMoney", "可用券消费：",
     &CollectState::edtCanUseTicketMoney, true},
    {"edtReturnTicketMoney", "可返券消费：",
     &CollectState::edtReturnTicketMoney, true},
    {"edtLargessMoney", "赠送金额：", &CollectState::edtLargessMoney, true},
    {"edtServiceRate", "服务费%：", &CollectState::edtServiceRate, false},
    {"edtDiscountRate", "折扣率%：", &CollectState::edtDiscountRate, false},
    {"edtTableSetMoney", "包桌金额：", &CollectState::edtTableSetMoney, false},
    {"edtDisCountMoney", "折扣金额：", &CollectState::edtDisCountMoney, true},
    {"edtServiceMoney", "服务费金额：", &CollectState::edtServiceMoney, true},
    {"edtTaxMoney", "消费税金额：", &CollectState::edtTaxMoney, true},
    {"edtActualPay", "应收金额：", &CollectState::edtActualPay, true},
};

using platform::ui::ColumnKind;

// The columns of the detail grid and of the totals history, with how each
// is sized.
const platform::ui::GridColumn kDetailTitles[] = {
    {"序号", ColumnKind::kRowNumber}, {"编码", ColumnKind::kCode},
    {"名称", ColumnKind::kName},      {"数量", ColumnKind::kQuantity},
    {"单位", ColumnKind::kText},      {"单价", ColumnKind::kMoney},
    {"金额", ColumnKind::kMoney},     {"打折", ColumnKind::kFlag},
    {"赠送", ColumnKind::kFlag},      {"包桌", ColumnKind::kFlag},
    {"外带", ColumnKind::kFlag}};
// Redraw fills this grid cell by cell from dstCollect, and the column kinds drive FitGridColumns
// after each fill.
const platform::ui::GridColumn kHistoryTitles[] = {
    {"次数", ColumnKind::kRowNumber}, {"汇总时间", ColumnKind::kDateTime},
    {"汇总金额", ColumnKind::kMoney}, {"折扣%", ColumnKind::kPercent},
    {"折扣金额", ColumnKind::kMoney}, {"款台", ColumnKind::kRowNumber}};

// The member page's labels, each with its text and whether it shows.
struct MemberLabel {
  // Object name, and key in labels_.
  const char* name;
  std::string CollectState::*text;
  bool CollectState::*visible;  // nullptr: always
};

// The constructor and Redraw both walk this table, so a label added here is both built and drawn.
const MemberLabel kMemberLabels[] = {
    {"lbCardID", &CollectState::lbCardID, nullptr},
    {"lbGuestID", &CollectState::lbGuestID, nullptr},
    {"lbGuestName", &CollectState::lbGuestName, nullptr},
    {"lbVipPrice", &CollectState::lbVipPrice, nullptr},
    {"lbexpirydate", &CollectState::lbexpirydate,
     &CollectState::lbexpirydate_visible},
    {"lbbalance", &CollectState::lbbalance, &CollectState::lbbalance_visible},
    {"lbGuestInfo", &CollectState::lbGuestInfo,
     &CollectState::lbGuestInfo_visible},
};

// Both rate edits share one exit handler in FocusOut and count as entry fields in FocusIn.
bool IsRateField(const QString& name) {
  return name == "edtServiceRate" || name == "edtDiscountRate";
}

}  // namespace

// Registers the edit in controls_, so focus requests can reach it, and in edits_, for Redraw and
// the textEdited hooks. A second edit with the same name would replace the first in both maps.
QLineEdit* CollectView::Edit(const char* name, QWidget* parent,
                             bool read_only) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setReadOnly(read_only);
  if (read_only) {
    edit->setFocusPolicy(Qt::NoFocus);
    edit->setStyleSheet("QLineEdit { background: #f0f0f0; }");
  }
  controls_[name] = edit;
  edits_[name] = edit;
  edit->installEventFilter(this);
  return edit;
}

// Labels go only into labels_ and get no event filter, so they never take part in the Enter and
// focus handling.
QLabel* CollectView::Label(const char* name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  labels_[name] = label;
  return label;
}

CollectView::CollectView(TFrm_Collect& form, QWidget* parent)
    : QDialog(parent), form_(form) {
  common::FrameBillDialog(*this, "TFrm_Collect", "单据汇总操作",
                          form_.state().full_screen, 1024, 640,
                          /*maximized=*/false);
  auto* root = new QVBoxLayout(this);

  // The table and the bill.
  auto* top = new QHBoxLayout();
  // The table edit is made through Edit, so it gets registered and filtered like the other fields.
  // The returned font is reused for lbInfo.
  const QFont big = common::MakeTableBar(
      this, *top, [this](QWidget* parent) { return Edit("edtTable", parent); },
      "btnTablePicker", /*picker_focus=*/false, /*stretch=*/1, head_);
  root->addLayout(top);

  // The sums, the rates and the results.
  auto* fields = new QGridLayout();
  int at = 0;
  for (const FieldOf& field : kFields) {
    auto* caption = new QLabel(QString::fromUtf8(field.caption), this);
    QLineEdit* edit = Edit(field.name, this, field.read_only);
    // The service rate caption and edit are also stored in head_, where the shared bill-head code
    // reaches them.
    if (std::string_view(field.name) == "edtServiceRate") {
      head_.lbService = caption;
      head_.edtServiceRate = edit;
    }
    edit->setMinimumWidth(110);
    fields->addWidget(caption, at / 4, (at % 4) * 2, Qt::AlignRight);
    fields->addWidget(edit, at / 4, (at % 4) * 2 + 1);
    ++at;
  }
  // Three characters allow rates up to "100".
  edits_["edtDiscountRate"]->setMaxLength(3);
  // Rounds up to the first row after the fields: (12 + 3) / 4 = 3.
  const int row = (at + 3) / 4;
  fields->addWidget(new QLabel(QString::fromUtf8("单据类型："), this), row, 0,
                    Qt::AlignRight);
  head_.cmbxType = new QComboBox(this);
  head_.cmbxType->setObjectName("cmbxType");
  for (const char* item : kBillTypes)
    head_.cmbxType->addItem(QString::fromUtf8(item));
  // Filtered so that Enter on the combo or the check box moves on like on the edits.
  head_.cmbxType->installEventFilter(this);
  controls_["cmbxType"] = head_.cmbxType;
  fields->addWidget(head_.cmbxType, row, 1);
  head_.ckbxDisCount = new QCheckBox(QString::fromUtf8("全单折"), this);
  head_.ckbxDisCount->setObjectName("ckbxDisCount");
  head_.ckbxDisCount->installEventFilter(this);
  controls_["ckbxDisCount"] = head_.ckbxDisCount;
  fields->addWidget(head_.ckbxDisCount, row, 3);
  btnOk_ = new QPushButton(QString::fromUtf8("确定"), this);
  btnPrint_ = new QPushButton(QString::fromUtf8("打印"), this);
  auto* cancel = new QPushButton(QString::fromUtf8("取消"), this);
  const std::pair<QPushButton*, const char*> buttons[] = {
      {btnOk_, "btnOk"}, {btnPrint_, "btnPrint"}, {cancel, "spdbtnCancel"}};
  for (const auto& [button, name] : buttons) {
    button->setObjectName(name);
    // Without this, QDialog would make a focused push button the default, and Enter would click it
    // besides the click KeyPress already makes.
    button->setAutoDefault(false);
    button->setMinimumSize(96, 40);
    button->installEventFilter(this);
    controls_[name] = button;
  }
  fields->addWidget(btnOk_, row, 5);
  fields->addWidget(btnPrint_, row, 6);
  fields->addWidget(cancel, row, 7);
  root->addLayout(fields);

  // The lines, and the notebook with the history or the member.
  auto* bottom = new QHBoxLayout();
  detail_ = platform::ui::MakeGrid(
      "bsSkinDBGrid2", platform::ui::ColumnTitles(kDetailTitles), this);
  // The grids take no focus, so Enter's chain of focusNextChild never stops on them.
  detail_->setFocusPolicy(Qt::NoFocus);
  // 4 : 3, so that on the 800 px touch screen both grids keep every column.
  bottom->addWidget(detail_, 4);
  ntbk1_ = new QStackedWidget(this);
  ntbk1_->setObjectName("ntbk1");
  auto* history_page = new QWidget(ntbk1_);
  auto* history = new QVBoxLayout(history_page);
  dbGrdCollect_ = platform::ui::MakeGrid(
      "dbGrdCollect", platform::ui::ColumnTitles(kHistoryTitles), history_page);
  dbGrdCollect_->setFocusPolicy(Qt::NoFocus);
  history->addWidget(dbGrdCollect_, 1);
  // Its visibility follows state keypad_visible, both in FocusIn and in Redraw.
  pnlKey_ = platform::ui::MakeKeypad(history_page, /*with_point=*/false);
  history->addWidget(pnlKey_);
  // Page order matters: index 0 is the history and index 1 the member page. Redraw selects the
  // page by casting s.page to this index.
  ntbk1_->addWidget(history_page);
  auto* member_page = new QWidget(ntbk1_);
  auto* member = new QVBoxLayout(member_page);
  Label("lbInfo", member_page)->setFont(big);
  member->addWidget(labels_["lbInfo"]);
  pnlInfos_ = new QWidget(member_page);
  pnlInfos_->setObjectName("pnlInfos");
  auto* infos = new QVBoxLayout(pnlInfos_);
  for (const MemberLabel& label : kMemberLabels) {
    infos->addWidget(Label(label.name, pnlInfos_));
  }
  member->addWidget(pnlInfos_);
  btnCancelRead_ = new QPushButton(QString::fromUtf8("取消读卡"), member_page);
  btnCancelRead_->setObjectName("btnCancelRead");
  btnCancelRead_->setMinimumSize(96, 40);
  member->addWidget(btnCancelRead_);
  member->addStretch(1);
  ntbk1_->addWidget(member_page);
  bottom->addWidget(ntbk1_, 3);
  root->addLayout(bottom, 1);

  // While a card read waits, it polls the form every 100 ms and redraws after each tick. Redraw
  // starts and stops it.
  card_timer_ = new QTimer(this);
  card_timer_->setInterval(100);
  connect(card_timer_, &QTimer::timeout, this, [this] {
    form_.CardReadTick();
    Redraw();
  });

  // Events to the model.
  const auto on = [this](QPushButton* button,
                         std::function<void(TFrm_Collect&)> handler) {
    // Each button handler is followed by a Redraw, so a state change made by the click, including
    // a close, reaches the screen at once.
    connect(button, &QPushButton::clicked, this,
            [this, handler = std::move(handler)] {
              handler(form_);
              Redraw();
            });
  };
  on(btnOk_, [](TFrm_Collect& f) { f.btnOkClick(); });
  on(btnPrint_, [](TFrm_Collect& f) { f.btnPrintClick(); });
  on(cancel, [](TFrm_Collect& f) { f.FormClose(); });
  on(btnCancelRead_, [](TFrm_Collect& f) { f.btnCancelReadClick(); });
  common::ConnectBillHead(head_, form_, *this);
  const auto on_typed = [this](const char* name,
                               std::function<void(std::string_view)> change) {
    // textEdited fires only on user edits, not on setText, so Redraw's writes are never sent back
    // to the model.
    connect(edits_[name], &QLineEdit::textEdited, this,
            [change = std::move(change)](const QString& text) {
              change(text.toStdString());
            });
  };
  on_typed("edtTable", [this](std::string_view t) { form_.edtTableChange(t); });
  on_typed("edtServiceRate",
           [this](std::string_view t) { form_.edtServiceRateChange(t); });
  on_typed("edtDiscountRate",
           [this](std::string_view t) { form_.edtDiscountRateChange(t); });
  on_typed("edtTableSetMoney",
           [this](std::string_view t) { form_.edtTableSetMoneyChange(t); });
  // Draws the initial state before the dialog is shown.
  Redraw();
}

void CollectView::reject() {
  // FormClose is skipped when the state already reports closed, so closing through Redraw and then
  // reject doesn't close the form twice.
  if (!form_.state().closed) form_.FormClose();
  QDialog::reject();
}

// Returns true to swallow the key. Esc comes first, then the table-set money filter, and after
// that only Enter is handled.
bool CollectView::KeyPress(QObject* watched, int key, const QString& text) {
  const QString name = watched->objectName();
  const int form_key = FormKey(key);
  if (key == Qt::Key_Escape) {
    reject();
    return true;
  }
  // Any non-Enter key with text on the table-set money edit is checked by the model. In Qt,
  // Backspace and Delete also carry text, so they take this path too.
  if (name == "edtTableSetMoney" && form_key != 13 && !text.isEmpty()) {
    auto* edit = static_cast<QLineEdit*>(watched);
    // Delete becomes 127, Backspace 8, and any other key its first character. A character outside
    // Latin-1 gives 0 and is passed as '?'. For example, typing '5' with the cursor at 2 in "12"
    // sends ("12", 2, '5').
    const char typed = key == Qt::Key_Delete
                           ? 127
                           : (form_key == 8 ? 8 : text.at(0).toLatin1());
    // The model answers whether the key is accepted. A refused key is swallowed, and an accepted
    // one goes on to the edit.
    return !form_.edtTableSetMoneyKeyPress(
        edit->text().toStdString(),
        static_cast<std::size_t>(edit->cursorPosition()),
        typed == 0 ? '?' : typed);
  }
  if (form_key != 13) return false;
  // Enter on a focused button clicks it, which also runs the model handler and Redraw.
  if (auto* button = qobject_cast<QPushButton*>(watched)) {
    button->click();
    return true;
  }
  // The table and the rates move on only when they hold a text.
  if (auto* edit = qobject_cast<QLineEdit*>(watched);
      edit != nullptr && name != "edtTableSetMoney" && edit->text().isEmpty()) {
    return true;
  }
  // The field's exit runs now, whether or not the focus change reaches it
  // (a window without the focus), and only once.
  FocusOut(watched);
  // Set after FocusOut ran, so the focus loss that focusNextChild triggers next is recognized and
  // skipped.
  exited_ = name;
  focusNextChild();
  return true;
}

// One exit handler per field. Controls that are not entry fields return without a redraw.
void CollectView::FocusOut(QObject* watched) {
  const QString name = watched->objectName();
  // The exit already ran on Enter. The match is consumed so the field's next real exit runs.
  if (name == exited_) {
    exited_.clear();
    return;
  }
  if (name == "edtTable") {
    form_.edtTableExit();
  } else if (IsRateField(name)) {
    form_.edtServiceRateExit();
  } else if (name == "edtTableSetMoney") {
    form_.edtTableSetMoneyExit();
  } else {
    return;
  }
  Redraw();
}

// Only handled keys and the table double-click are consumed; all other events continue to their
// widget.
bool CollectView::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      return KeyPress(watched, key->key(), key->text());
    }
    case QEvent::MouseButtonDblClick:
      // A double-click on the table edit, while it is enabled, calls the form's right-button
      // handler.
      if (watched == head_.edtTable && head_.edtTable->isEnabled()) {
        form_.edtTableRightButtonClick();
        Redraw();
        return true;
      }
      return false;
    case QEvent::FocusIn: {
      const QString name = watched->objectName();
      // A focus-in clears any exited_ left over, so a stale name cannot swallow a later real exit.
      exited_.clear();
      // Focus moves caused by Redraw itself, such as disabling the focused table-set money edit,
      // don't call into the model.
      if (!drawing_ && (name == "edtTable" || IsRateField(name) ||
                        name == "edtTableSetMoney")) {
        form_.edtDiscountRateEnter();
        // Updates only the keypad, without a full Redraw.
        pnlKey_->setVisible(form_.state().keypad_visible);
      }
      return false;
    }
    case QEvent::FocusOut:
      // Only focus losses that IsFieldExit accepts run a field's exit, and not while drawing.
      if (platform::ui::IsFieldExit(event) && !drawing_) FocusOut(watched);
      return false;
    default:
      return false;
  }
}

// Called only at the end of Redraw, after drawing_ is cleared, so focus-ins caused by the
// requested move still reach the model.
void CollectView::ApplyFocus() {
  platform::ui::ApplyFocusRequest(controls_, form_.state().focus,
                                  form_.state().focus_serial, applied_focus_);
}

void CollectView::Redraw() {
  const CollectState& s = form_.state();
  // A closed state stops polling and ends the dialog with Accepted when collected, otherwise with
  // Rejected. done is skipped while the dialog is hidden, such as during construction.
  if (s.closed) {
    card_timer_->stop();
    if (isVisible()) done(s.collected ? Accepted : Rejected);
    return;
  }
  drawing_ = true;
  common::DrawBillHead(head_, s);
  for (const FieldOf& field : kFields) {
    SetEditText(edits_[field.name], s.*field.text);
  }
  edits_["edtTableSetMoney"]->setEnabled(s.edtTableSetMoney_enabled);
  btnPrint_->setVisible(s.print_visible);
  btnOk_->setEnabled(s.buttons_enabled);
  // Print is enabled only when it is shown and the buttons are enabled.
  btnPrint_->setEnabled(s.buttons_enabled && s.print_visible);

  ntbk1_->setCurrentIndex(static_cast<int>(s.page));
  labels_["lbInfo"]->setText(Q(s.lbInfo));
  labels_["lbInfo"]->setVisible(s.lbInfo_visible);
  pnlInfos_->setVisible(s.pnlInfos_visible);
  for (const MemberLabel& label : kMemberLabels) {
    labels_[label.name]->setText(Q(s.*label.text));
    labels_[label.name]->setVisible(label.visible == nullptr ||
                                    s.*label.visible);
  }
  btnCancelRead_->setVisible(s.card_waiting);
  // Started only when inactive, so a redraw on each tick doesn't restart the interval.
  if (s.card_waiting && !card_timer_->isActive()) card_timer_->start();
  if (!s.card_waiting) card_timer_->stop();
  pnlKey_->setVisible(s.keypad_visible);

  common::FillDetailGrid(detail_, s.lines, kDetailTitles);
  // Rows follow dstCollect. Each row writes only as many cells as it holds.
  dbGrdCollect_->setRowCount(static_cast<int>(s.dstCollect.size()));
  for (std::size_t r = 0; r < s.dstCollect.size(); ++r) {
    for (std::size_t c = 0; c < s.dstCollect[r].size(); ++c) {
      SetCell(dbGrdCollect_, static_cast<int>(r), static_cast<int>(c),
              Q(s.dstCollect[r][c]));
    }
  }
  platform::ui::FitGridColumns(dbGrdCollect_,
                               platform::ui::ColumnKinds(kHistoryTitles));
  drawing_ = false;
  ApplyFocus();
}

}  // namespace backoffice::summary
