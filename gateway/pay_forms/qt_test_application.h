// Qt on its offscreen platform, one application for a test process. Tests
// only; the GUI thread.
#pragma once

#include <stdlib.h>

#include <QApplication>

namespace gateway::pay_forms::testing {

inline void EnsureOffscreenApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char program[] = "gateway_pay_forms_view_test";
  static char* argv[] = {program, nullptr};
  new QApplication(argc, argv);
}

}  // namespace gateway::pay_forms::testing
