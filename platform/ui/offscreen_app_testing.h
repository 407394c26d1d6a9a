// For tests of views: one QApplication on Qt's offscreen platform for the
// whole test program, made on first use, and the widgets found by name.
// Tests only (GoogleTest); the test's main thread.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QObject>
#include <cstdlib>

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

}  // namespace platform::ui
