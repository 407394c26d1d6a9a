// Small pieces the thin form views share: UTF-8 texts to Qt, Windows colours,
// read-only grids, edits set without losing the caret, the on-screen keypad
// and the Windows key codes the models take. GUI thread only.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/grid_columns.h"

class QEvent;
class QLineEdit;
class QTableWidget;
class QTableWidgetItem;
class QWidget;

namespace platform::ui {

QString Q(std::string_view text);

// A Windows colour 0x00BBGGRR.
QColor FromWindowsColour(int colour);

// A read-only grid of whole rows named `name`, with `titles`.
QTableWidget* MakeGrid(const char* name, const QStringList& titles,
                       QWidget* parent);
// A grid column: its title and how it is sized.
struct GridColumn {
  const char* title;  // UTF-8
  ColumnKind kind;
};
// The titles, and the kinds, of `columns`.
QStringList ColumnTitles(std::span<const GridColumn> columns);
std::vector<ColumnKind> ColumnKinds(std::span<const GridColumn> columns);

// Sizes the columns of `grid` to its width by FitColumnWidths, `kinds` by
// column (a column past them counts as a short text), now and whenever the
// grid's width changes, without a horizontal scroll bar; money, quantities
// and percentages stand right-aligned, and a column narrower than its title
// shows the title on two lines. Call it again after the cells changed.
void FitGridColumns(QTableWidget* grid, std::vector<ColumnKind> kinds);
// Sets one cell's text, making the cell when it is missing.
void SetCell(QTableWidget* grid, int row, int column, const QString& text);
// Gives a cell the Windows colours `background` and `text`, or the grid's
// own where one is none; the text colour holds in a disabled grid too.
void SetCellColours(QTableWidgetItem* item, std::optional<int> background,
                    std::optional<int> text);
// Sets an edit's text only when it differs (the caret stays).
void SetEditText(QLineEdit* edit, const std::string& text);

// The keypad panel `pnlKey`: 1-9, 0, ".", 清除 and, `with_enter`, 确定 (the
// Enter key), each typed into the focused widget as a key press and
// release; "." is disabled unless `with_point`. A dialog whose own 确定 button
// sits beside the keypad leaves the keypad's out.
QWidget* MakeKeypad(QWidget* parent, bool with_point = true,
                    bool with_enter = true);

// The Windows key code of a Qt key the models take (13 Enter, 8 Backspace,
// 38 Up, 40 Down), 0 for any other.
int FormKey(int qt_key);

// Whether a FocusOut event is the field's exit: not a message box or a
// pop-up taking the focus for a moment.
bool IsFieldExit(const QEvent* focus_out);

// Moves the focus to the widget of `controls` named `name` when `serial` is
// not `applied` yet (which then takes it) and the widget is enabled: how a
// view follows a model's focus request.
void ApplyFocusRequest(const std::map<std::string, QWidget*>& controls,
                       const std::string& name, int serial, int& applied);

}  // namespace platform::ui
