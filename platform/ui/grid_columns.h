// How a grid's columns share its width: each column as wide as its title and
// its widest cell, names taking what is left and giving way first when the
// grid is narrow, flags staying narrow, and every column on screen. Pixels.
// Pure (no Qt); any thread.
#pragma once

#include <span>
#include <vector>

namespace platform::ui {

enum class ColumnKind {
  kRowNumber,  // 序: a few digits
  kCode,       // a code or a number: as wide as its longest text
  kDateTime,   // a date and a time: on two lines when the grid is narrow
  kName,       // a dish, a payment mode, a remark: takes the spare width
  kText,       // a short text such as a unit
  kQuantity,   // right-aligned
  kMoney,      // right-aligned
  kPercent,    // right-aligned
  kFlag,       // "√" or nothing: as wide as its title
};

// What one column needs: its title's and its widest cell's text widths,
// each with the margins the grid draws around it, how narrow its cells can
// go on more lines (the widest word of a date and time; 0: no less than the
// cell), for a name the width that still shows the first
// kNameKeptCharacters of each cell (0: its title), and how narrow its title
// can go on two lines (0: it stays on one).
struct ColumnNeed {
  ColumnKind kind = ColumnKind::kText;
  int title = 0;
  int cell = 0;
  int wrapped = 0;
  int kept = 0;
  int title_wrapped = 0;
};

// How many characters of a name stay readable before the other columns give
// way: enough to tell "清蒸鲈鱼" from "清蒸鳜鱼".
inline constexpr int kNameKeptCharacters = 6;

// The widths of `columns` in a grid `available` pixels wide; they add up to
// `available` (when it is at least one pixel a column). A column gets what it
// needs; the spare width goes to the names (or is shared by all columns when
// there is no name). When the grid is too narrow, the names give way first,
// down to their kept characters; then the other columns as far as nothing is
// cut: to their wrapped cells, then, where the cells are narrower than the
// title, to the cells under the title on two lines (a column narrower than
// its title shows it so). Then the codes and texts down to their titles, the
// numbers down to theirs (a cut amount misleads), the names down to theirs,
// and last every column in proportion, so that none is pushed off the grid.
std::vector<int> FitColumnWidths(std::span<const ColumnNeed> columns,
                                 int available);

// Whether the numbers of a column of `kind` stand right-aligned (money,
// quantities, percentages).
bool AlignsRight(ColumnKind kind);

}  // namespace platform::ui
