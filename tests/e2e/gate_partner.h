// The test in the place of the gateway for the whole-suite tests of the
// back-end on its own: a window given on QvHandSet's command line, the
// request written to TXT\T1.TXT and the answer read from TXT\R1.TXT as the
// gateway does it. Test thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/msg/window.h"
#include "tests/e2e/running_program.h"
#include "tests/e2e/suite_app_dir.h"

namespace e2e {

class GatePartner {
 public:
  // `app` must outlive the partner.
  explicit GatePartner(const SuiteAppDir& app);

  // The window to give QvHandSet on its command line.
  platform::msg::WindowHandle handle() const { return window_.handle(); }

  // Waits for QvHandSet's greeting WM_GATE (own window, own window), with
  // `backend`'s output drained meanwhile; false when none came.
  bool WaitForHello(RunningProgram& backend);

  // One gate exchange: T1.TXT, WM_GATE (0, 1), the answer-ready message,
  // R1.TXT; nullopt when no answer came.
  std::optional<std::string> Exchange(std::string_view request,
                                      RunningProgram& backend);

 private:
  std::optional<platform::msg::Message> Receive(
      const std::function<bool(const platform::msg::Message&)>& wanted,
      RunningProgram& backend);

  const SuiteAppDir& app_;
  platform::msg::Window window_ = platform::msg::Window::Create();
  platform::msg::WindowHandle backend_window_ = 0;
};

}  // namespace e2e
