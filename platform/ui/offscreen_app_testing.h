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

// Whether every column of `grid` lies within its visible width, with no
// sideways scroll bar, and its `whole` columns show each cell's text whole.
inline bool ShowsEveryColumn(const QTableWidget& grid,
                             const std::vector<int>& whole) {
  if (grid.horizontalHeader()->length() > grid.viewport()->width() ||
      grid.horizontalScrollBar()->isVisible()) {
    return false;
  }
  for (const int column : whole) {
    for (int row = 0; row < grid.rowCount(); ++row) {
      const QTableWidgetItem* cell = grid.item(row, column);
      if (cell != nullptr && grid.fontMetrics().horizontalAdvance(
                                 cell->text()) >= grid.columnWidth(column)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace platform::ui
