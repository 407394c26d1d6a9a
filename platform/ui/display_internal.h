// Shared by display.cpp and notify.cpp; nothing outside platform/ui includes
// it.
#pragma once

#include <string_view>

namespace platform::ui::internal {

// "offscreen", "minimal" (with or without ":options") run without a screen.
bool IsHeadlessPlatform(std::string_view platform_name);

// The environment alone: a display named and no headless platform asked for.
bool EnvironmentNamesDisplay();

}  // namespace platform::ui::internal
