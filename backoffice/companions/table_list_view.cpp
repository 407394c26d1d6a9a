/*
 * Shows a TableListForm as a read-only six-column table, one row per line in the form's order, so
 * a row number is also an index into the form's lines. Current-cell changes, double clicks and OK
 * forward the row to the form and then call Redraw. Redraw puts the current cell back on the
 * form's selection and updates the frame's OK state.
 */
#include "backoffice/companions/table_list_view.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QPushButton>
#include <QStringList>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QVBoxLayout>

namespace backoffice::companions {

TableListView::TableListView(TableListForm& form, QWidget* parent)
    : CompanionView(form, QString::fromUtf8("选择桌台"), parent), form_(form) {
  const TableListState& s = form_.state();
  tables_ = new QTableWidget(static_cast<int>(s.lines.size()), 6, this);
  tables_->setObjectName("grdTables");
  tables_->setHorizontalHeaderLabels(
      {QString::fromUtf8("台号"), QString::fromUtf8("台名"),
       QString::fromUtf8("楼层"), QString::fromUtf8("单号"),
       QString::fromUtf8("人数"), QString::fromUtf8("状态")});
  tables_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tables_->setSelectionBehavior(QAbstractItemView::SelectRows);
  tables_->setSelectionMode(QAbstractItemView::SingleSelection);
  tables_->verticalHeader()->hide();
  tables_->horizontalHeader()->setStretchLastSection(true);
  for (int row = 0; row < static_cast<int>(s.lines.size()); ++row) {
    const TableLine& line = s.lines[static_cast<std::size_t>(row)];
    const QString cells[] = {
        ToQString(line.table_id),     ToQString(line.table_name),
        ToQString(line.hall_name),    ToQString(line.bill_id),
        QString::number(line.guests), ToQString(line.state_text)};
    for (int column = 0; column < 6; ++column) {
      tables_->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
  }
  body()->addWidget(tables_);
  resize(560, 420);
  ok_button()->setDefault(true);
  // Connected before the preselection below, so the setCurrentCell there also reaches
  // grdTablesClick, which accepts the already-selected row without change.
  connect(tables_, &QTableWidget::currentCellChanged, this,
          [this](int row, int, int, int) {
            form_.grdTablesClick(row);
            Redraw();
          });
  connect(tables_, &QTableWidget::cellDoubleClicked, this,
          [this](int row, int) {
            form_.grdTablesDblClick(row);
            Redraw();
          });
  connect(ok_button(), &QPushButton::clicked, this, [this] {
    form_.btnOkClick();
    Redraw();
  });
  if (s.selected >= 0) tables_->setCurrentCell(s.selected, 0);
  ApplyLook();
  // Columns in the font of the look; rows a finger high in the touch one.
  tables_->horizontalHeader()->setFont(font());
  tables_->resizeColumnsToContents();
  // kTouchRowHeight applies only with the touch look; otherwise rows keep Qt's default height.
  if (form_.look().touch()) {
    tables_->verticalHeader()->setDefaultSectionSize(kTouchRowHeight);
  }
  tables_->setFocus();
  Redraw();
}

void TableListView::Redraw() {
  const TableListState& s = form_.state();
  // When the form ignored a row, for example -1 as the current cell is cleared, the current cell
  // is moved back to the form's selection. The comparison skips a redundant setCurrentCell that
  // would signal again.
  if (s.selected >= 0 && tables_->currentRow() != s.selected) {
    tables_->setCurrentCell(s.selected, 0);
  }
  RedrawFrame(s.can_ok);
}

}  // namespace backoffice::companions
