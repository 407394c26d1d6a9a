// For tests of views: one QApplication on Qt's offscreen platform for the
// whole test program, made on first use, the widgets found by name, and
// what a grid shows.
// Tests only (GoogleTest); the test's main thread.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QObject>
#include <QScrollBar>
#include <QStringList>
#include <QStyle>
#include <QTableWidget>
#include <cstdlib>
#include <vector>

#include "platform/ui/grid_columns.h"

namespace platform::ui {

inline void EnsureOffscreenApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char program[] = "qv_view_test";
  static char* argv[] = {program, nullptr};
  new QApplication(argc, argv);
}

// The child of `parent` named `name`; a test failure when there is none.
template <typename W>
W* FindChild(QObject& parent, const char* name) {
  W* widget = parent.findChild<W*>(name);
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

// Shows `view` at `width` x `height`, draws its form's state and lets the
// queued layouts run (a grid whose titles went onto two lines lays out its
// header again), as the first paint on that screen would.
template <typename View>
void ShowDrawn(View& view, int width, int height) {
  view.setGeometry(0, 0, width, height);
  view.show();
  view.Redraw();
  QApplication::processEvents();
}

// Whether `text` shows whole in a cell of `column` of `grid`, within the
// margins the style draws around it.
inline bool ShowsWhole(const QTableWidget& grid, int column,
                       const QString& text) {
  const int margin = 2 * (grid.style()->pixelMetric(
                              QStyle::PM_FocusFrameHMargin, nullptr, &grid) +
                          1);
  return grid.fontMetrics().horizontalAdvance(text) <=
         grid.columnWidth(column) - margin;
}

// Whether `parent` has a grid named `grid_name` with rows, every column of
// it within its visible width, with no sideways scroll bar, every title
// whole (on as many lines as it has), its `whole` columns showing each
// cell's text whole and its `names` columns at least the first
// kNameKeptCharacters of each cell.
inline ::testing::AssertionResult ShowsEveryColumn(
    const QObject& parent, const char* grid_name, const std::vector<int>& whole,
    const std::vector<int>& names = {}) {
  const auto* found = parent.findChild<const QTableWidget*>(grid_name);
  if (found == nullptr) {
    return ::testing::AssertionFailure() << "no grid " << grid_name;
  }
  const QTableWidget& grid = *found;
  const auto cut = [&](const char* what, int column) {
    return ::testing::AssertionFailure()
           << grid_name << ": " << what << " of column " << column;
  };
  if (grid.rowCount() == 0) {
    return ::testing::AssertionFailure() << grid_name << " has no rows";
  }
  const QHeaderView& header = *grid.horizontalHeader();
  if (header.length() > grid.viewport()->width() ||
      grid.horizontalScrollBar()->isVisible()) {
    return ::testing::AssertionFailure() << grid_name << " is too wide";
  }
  const int title_margin =
      2 * grid.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &header);
  for (int column = 0; column < grid.columnCount(); ++column) {
    const QTableWidgetItem* title = grid.horizontalHeaderItem(column);
    if (grid.isColumnHidden(column) || title == nullptr) continue;
    const QStringList lines = title->text().split('\n');
    if (static_cast<int>(lines.size()) * header.fontMetrics().height() >
        header.height()) {
      return cut("the title's lines", column);
    }
    for (const QString& line : lines) {
      if (header.fontMetrics().horizontalAdvance(line) >
          grid.columnWidth(column) - title_margin) {
        return cut("the title", column);
      }
    }
  }
  for (int row = 0; row < grid.rowCount(); ++row) {
    for (const int column : whole) {
      const QTableWidgetItem* cell = grid.item(row, column);
      if (cell != nullptr && !ShowsWhole(grid, column, cell->text())) {
        return cut("a cell", column);
      }
    }
    for (const int column : names) {
      const QTableWidgetItem* cell = grid.item(row, column);
      if (cell == nullptr) continue;
      const QString& text = cell->text();
      if (!ShowsWhole(grid, column,
                      text.size() > kNameKeptCharacters
                          ? text.left(kNameKeptCharacters) + QChar(0x2026)
                          : text)) {
        return cut("the first characters of a name", column);
      }
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace platform::ui
