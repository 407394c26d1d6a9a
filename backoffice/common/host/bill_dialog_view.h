// The screen side both bill dialogs share (PayBillView over TFrm_PayBill,
// CollectView over TFrm_Collect): the dialog's frame, the table bar at the
// top, the head drawn from BillDialogState, the head's events to the form,
// the detail grid, and the dialog shown over the companions it calls. Qt;
// GUI thread only.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QObject>
#include <QToolButton>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backoffice/common/host/bill_dialog_state.h"
#include "platform/prompt/prompts.h"
#include "platform/ui/form_widgets.h"

class QBoxLayout;
class QDialog;
class QLabel;
class QLineEdit;
class QTableWidget;
class QWidget;

namespace backoffice::common {

// Names and titles `dialog` and gives it its frame: borderless over the
// whole primary screen when `full_screen`, else `width` x `height`, then
// maximised when `maximized`.
void FrameBillDialog(QDialog& dialog, const char* name, const char* title,
                     bool full_screen, int width, int height, bool maximized);

// The widgets of the head the two dialogs draw alike.
struct BillHeadWidgets {
  QLineEdit* edtTable = nullptr;
  QToolButton* picker = nullptr;  // "..." beside the table: the table list
  QLabel* lblBill = nullptr;
  QLabel* lblTotal = nullptr;
  QLabel* lbService = nullptr;  // the service rate's caption
  QLineEdit* edtServiceRate = nullptr;
  QCheckBox* ckbxDisCount = nullptr;
  QComboBox* cmbxType = nullptr;
};

// The table bar, added to `bar`: the caption "台号：", the table edit
// `make_table` makes (in a font 6 points larger and bold, at most 180 px
// wide), the picker "..." named `picker_name` (taking no focus unless
// `picker_focus`), then, 24 px apart, lblBill and lblTotal in that font and
// a stretch of factor `stretch`. Fills the table fields of `head`; returns
// the large font.
QFont MakeTableBar(QWidget* parent, QBoxLayout& bar,
                   const std::function<QLineEdit*(QWidget*)>& make_table,
                   const char* picker_name, bool picker_focus, int stretch,
                   BillHeadWidgets& head);

// Draws the head of `state`: the table and its edit's state, the bill and
// total, the service rate shown or not, 全单折 and the bill type.
void DrawBillHead(const BillHeadWidgets& head, const BillDialogState& state);

// The head's events to `form` (the picker, 全单折, the bill type chosen),
// each followed by `view`.Redraw().
template <typename Form, typename View>
void ConnectBillHead(const BillHeadWidgets& head, Form& form, View& view) {
  QObject::connect(head.picker, &QToolButton::clicked, &view, [&form, &view] {
    form.edtTableRightButtonClick();
    view.Redraw();
  });
  QObject::connect(head.ckbxDisCount, &QCheckBox::clicked, &view,
                   [&form, &view](bool checked) {
                     form.ckbxDisCountClick(checked);
                     view.Redraw();
                   });
  QObject::connect(head.cmbxType, &QComboBox::activated, &view,
                   [&form, &view](int index) {
                     form.cmbxTypeChange(index);
                     view.Redraw();
                   });
}

// `grid` shows `lines`, each cell in its line's colours, and is sized by
// the kinds of `columns`.
void FillDetailGrid(QTableWidget* grid, const std::vector<DetailRow>& lines,
                    std::span<const platform::ui::GridColumn> columns);

// The body of a library's Show...Dialog: `run` with Qt's prompts on the
// host's application (an offscreen one too) or one made for the call;
// `no_screen` when no application can be had (nothing is shown).
std::string RunOnScreen(
    std::string_view no_screen,
    const std::function<std::string(platform::prompt::Prompts&)>& run);

// Runs `dialog` modally; the companions it calls meanwhile open over it,
// not over the host (CompanionWindow).
void ExecOverCompanions(QDialog& dialog);

// Shows a `View` of `form` modally; the companions it calls open over it.
template <typename View, typename Form>
void ShowModal(Form& form) {
  View view(form);
  ExecOverCompanions(view);
}

}  // namespace backoffice::common
