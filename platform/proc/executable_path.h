// The running program's own file. Any thread.
#pragma once

#include <filesystem>

namespace platform::proc {

// The absolute path of the running executable (/proc/self/exe). Throws
// platform::core::IoError when it cannot be read.
std::filesystem::path ExecutablePath();

}  // namespace platform::proc
