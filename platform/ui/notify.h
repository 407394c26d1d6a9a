// A one-off notice to the person at the machine, for code that has no form of
// its own (a shared library's message box). Text is UTF-8. Any thread; calls
// are serialised.
#pragma once

#include <string_view>

namespace platform::ui {

// Shows `text` under `caption` in a message box with one OK button and waits
// for it to be closed, when a display is there (DISPLAY or WAYLAND_DISPLAY set,
// QT_QPA_PLATFORM not "offscreen"/"minimal", and Qt can start; a QApplication
// is created only if none exists). Otherwise writes "caption: text" as one
// line to standard error and returns at once, so an unattended caller never
// waits for a click. Never throws.
void NotifyUser(std::string_view caption, std::string_view text);

}  // namespace platform::ui
