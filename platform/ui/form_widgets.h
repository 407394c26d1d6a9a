// Small pieces the thin form views share: UTF-8 texts to Qt, Windows colours,
// read-only grids, edits set without losing the caret, the on-screen keypad
// and the Windows key codes the models take. GUI thread only.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <map>
#include <string>
#include <string_view>

class QEvent;
class QLineEdit;
class QTableWidget;
class QWidget;

namespace platform::ui {

QString Q(std::string_view text);

// A Windows colour 0x00BBGGRR.
QColor FromWindowsColour(int colour);

// A read-only grid of whole rows named `name`, with `titles`.
QTableWidget* MakeGrid(const char* name, const QStringList& titles,
                       QWidget* parent);
// Sets one cell's text, making the cell when it is missing.
void SetCell(QTableWidget* grid, int row, int column, const QString& text);
// Sets an edit's text only when it differs (the caret stays).
void SetEditText(QLineEdit* edit, const std::string& text);

// The keypad panel `pnlKey`: 1-9, 0, ".", 清除 and 确定, each typed into the
// focused widget as a key press and release; "." is disabled unless
// `with_point`.
QWidget* MakeKeypad(QWidget* parent, bool with_point = true);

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
