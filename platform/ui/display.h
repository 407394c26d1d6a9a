// Whether a person can see a window from this process: the one test behind the
// notifier and the choice between Qt boxes and headless prompts. Call it from
// the thread that would show the window.
#pragma once

namespace platform::ui {

// True when a QApplication runs on a real screen platform (not "offscreen" or
// "minimal") and this is its thread; with no application yet, true when the
// environment names a display (DISPLAY or WAYLAND_DISPLAY) and
// QT_QPA_PLATFORM does not ask for a headless platform. Never throws.
bool DisplayAvailable();

}  // namespace platform::ui
