/*
 * Qt helpers both bill dialogs build on. A dialog frames itself, builds its table bar, and on each
 * redraw draws the head from its BillDialogState and refills the detail grid. It is run modally
 * through ExecOverCompanions, or inside RunOnScreen when a library entry needs an application.
 */
#include "backoffice/common/host/bill_dialog_view.h"

#include <QBoxLayout>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTableWidget>
#include <optional>

#include "backoffice/common/host/sibling_call.h"
#include "backoffice/common/rules/form_rules.h"
#include "platform/ui/dialog_look.h"
#include "platform/ui/qt_prompts.h"
#include "platform/ui/screen_session.h"

namespace backoffice::common {

using platform::ui::Q;

// Without a primary screen, the frameless dialog keeps its current geometry. In windowed mode it
// is resized first, and the size stays in effect when the window is un-maximised.
void FrameBillDialog(QDialog& dialog, const char* name, const char* title,
                     bool full_screen, int width, int height, bool maximized) {
  dialog.setObjectName(name);
  dialog.setWindowTitle(QString::fromUtf8(title));
  if (full_screen) {
    dialog.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen != nullptr) dialog.setGeometry(screen->geometry());
  } else {
    dialog.resize(width, height);
    if (maximized) dialog.setWindowState(Qt::WindowMaximized);
  }
}

QFont MakeTableBar(QWidget* parent, QBoxLayout& bar,
                   const std::function<QLineEdit*(QWidget*)>& make_table,
                   const char* picker_name, bool picker_focus, int stretch,
                   BillHeadWidgets& head) {
  bar.addWidget(new QLabel(QString::fromUtf8("台号："), parent));
  head.edtTable = make_table(parent);
  QFont big = head.edtTable->font();
  // The large font is the table edit's own font plus 6 points, so a 9 pt font becomes 15 pt bold.
  // The same font goes to both labels and is returned for the caller to reuse.
  big.setPointSize(big.pointSize() + 6);
  big.setBold(true);
  head.edtTable->setFont(big);
  head.edtTable->setMaximumWidth(180);
  bar.addWidget(head.edtTable);
  head.picker = new QToolButton(parent);
  head.picker->setObjectName(picker_name);
  head.picker->setText("...");
  // Without focus the picker is skipped when tabbing and is reached only by clicking.
  if (!picker_focus) head.picker->setFocusPolicy(Qt::NoFocus);
  bar.addWidget(head.picker);
  head.lblBill = new QLabel(parent);
  head.lblBill->setObjectName("lblBill");
  head.lblBill->setFont(big);
  head.lblTotal = new QLabel(parent);
  head.lblTotal->setObjectName("lblTotal");
  head.lblTotal->setFont(big);
  bar.addSpacing(24);
  bar.addWidget(head.lblBill);
  bar.addSpacing(24);
  bar.addWidget(head.lblTotal);
  bar.addStretch(stretch);
  return big;
}

// Every pointer in `head` is dereferenced. MakeTableBar fills only the table edit, picker and two
// labels, so the dialog must set the service, discount and type widgets before the first draw.
void DrawBillHead(const BillHeadWidgets& head, const BillDialogState& state) {
  platform::ui::SetEditText(head.edtTable, state.edtTable);
  head.edtTable->setEnabled(state.edtTable_enabled);
  head.lblBill->setText(Q(state.lblBill));
  head.lblTotal->setText(Q(state.lblTotal));
  head.lbService->setVisible(state.service_visible);
  head.edtServiceRate->setVisible(state.service_visible);
  head.ckbxDisCount->setChecked(state.ckbxDisCount);
  // The combo's index is set only when it differs from the state's, so a redraw leaves an
  // unchanged combo untouched.
  if (head.cmbxType->currentIndex() != state.cmbxType) {
    head.cmbxType->setCurrentIndex(state.cmbxType);
  }
  head.cmbxType->setEnabled(state.cmbxType_enabled);
}

void FillDetailGrid(QTableWidget* grid, const std::vector<DetailRow>& lines,
                    std::span<const platform::ui::GridColumn> columns) {
  // The row count follows `lines`, so rows from an earlier, longer fill are dropped.
  grid->setRowCount(static_cast<int>(lines.size()));
  for (int row = 0; row < static_cast<int>(lines.size()); ++row) {
    const DetailRow& line = lines[static_cast<std::size_t>(row)];
    // The text colour comes from the line's background, once per line. Each line sets only as many
    // cells as it has; columns beyond them keep whatever they held.
    const std::optional<int> text = DetailLineTextColour(line.background);
    for (int column = 0; column < static_cast<int>(line.cells.size());
         ++column) {
      platform::ui::SetCell(grid, row, column,
                            Q(line.cells[static_cast<std::size_t>(column)]));
      platform::ui::SetCellColours(grid->item(row, column), line.background,
                                   text);
    }
  }
  // Columns are fitted only after every row is filled, so the widths account for all the text.
  platform::ui::FitGridColumns(grid, platform::ui::ColumnKinds(columns));
}

std::string RunOnScreen(
    std::string_view no_screen,
    const std::function<std::string(platform::prompt::Prompts&)>& run) {
  // A host that runs Qt itself (offscreen too) drives its own dialogs; a
  // host without one gets an application for this call on a real screen.
  platform::ui::ScreenSession session(
      platform::ui::ScreenSession::Host::kAnyPlatform);
  // Without a ready session, `run` is never called and the caller gets `no_screen` as its answer.
  if (!session.ready()) return std::string(no_screen);
  platform::ui::QtPrompts prompts;
  return run(prompts);
}

// The CompanionWindow is built from the dialog's handle before exec and lives until exec returns,
// so it spans the whole modal run.
void ExecOverCompanions(QDialog& dialog) {
  const CompanionWindow companion_window(platform::ui::HandleOf(&dialog));
  dialog.exec();
}

}  // namespace backoffice::common
