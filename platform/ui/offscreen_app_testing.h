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

// Whether every column of `grid` lies within its visible width, with no
// sideways scroll bar, every title whole (on as many lines as it has), and
// its `whole` columns show each cell's text whole.
inline bool ShowsEveryColumn(const QTableWidget& grid,
                             const std::vector<int>& whole) {
  const QHeaderView& header = *grid.horizontalHeader();
  if (header.length() > grid.viewport()->width() ||
      grid.horizontalScrollBar()->isVisible()) {
    return false;
  }
  const int title_margin =
      2 * grid.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &header);
  for (int column = 0; column < grid.columnCount(); ++column) {
    const QTableWidgetItem* title = grid.horizontalHeaderItem(column);
    if (grid.isColumnHidden(column) || title == nullptr) continue;
    const QStringList lines = title->text().split('\n');
    if (static_cast<int>(lines.size()) * header.fontMetrics().height() >
        header.height()) {
      return false;
    }
    for (const QString& line : lines) {
      if (header.fontMetrics().horizontalAdvance(line) >
          grid.columnWidth(column) - title_margin) {
        return false;
      }
    }
  }
  for (const int column : whole) {
    for (int row = 0; row < grid.rowCount(); ++row) {
      const QTableWidgetItem* cell = grid.item(row, column);
      if (cell != nullptr && !ShowsWhole(grid, column, cell->text())) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace platform::ui
