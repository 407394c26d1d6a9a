// Shared by display.cpp, notify.cpp and screen_session.cpp; nothing outside
// platform/ui includes it.
#pragma once

#include <string>
#include <string_view>

namespace platform::ui::internal {

// "offscreen", "minimal" (with or without ":options") run without a screen.
bool IsHeadlessPlatform(std::string_view platform_name);

// The environment alone: a display named and no headless platform asked for.
bool EnvironmentNamesDisplay();

// The Qt platforms for an application a library makes, most wanted first,
// ending with "offscreen" so that a display that cannot be reached gives an
// application without a screen instead of a fatal error in Qt.
std::string PlatformsToTry();

}  // namespace platform::ui::internal
