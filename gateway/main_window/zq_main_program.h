// The gateway program with its main window: when a person can see a window
// (platform/ui/display.h), the model's message loop runs on a thread of its
// own while the window runs on the main thread; without a display the
// program stays headless. Main thread.
#pragma once

#include <optional>

#include "gateway/main_window/zq_main_view.h"

namespace gateway::main_window {

// After FormCreate and FormShow: shows the main window and runs until the
// gateway terminates; returns the exit code of `form`'s loop. nullopt when no
// display is there (nothing was shown; the caller runs `form` headless).
std::optional<int> RunWithWindow(gateway::server::TfrmZQMain& form,
                                 gateway::data::TMobileMgr& devices, int& argc,
                                 char** argv, ZqMainViewHooks hooks = {});

}  // namespace gateway::main_window
