// The program folder (AppDir) and the resolution of the system's relative
// Windows-style names ("TXT\R1.TXT") inside a folder, without regard to case.
// Any thread.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/core/result.h"

namespace platform::files {

// The folder of the running program (absolute, from /proc/self/exe), or the
// folder last given to SetAppDir. Throws core::IoError if neither is known.
std::filesystem::path AppDir();

// Makes `dir` the program folder for this process (tests, tools); an empty
// path goes back to the running program's folder.
void SetAppDir(const std::filesystem::path& dir);

// Sets the program folder for the lifetime of the object (tests).
class ScopedAppDir {
 public:
  explicit ScopedAppDir(const std::filesystem::path& dir);
  ~ScopedAppDir();
  ScopedAppDir(const ScopedAppDir&) = delete;
  ScopedAppDir& operator=(const ScopedAppDir&) = delete;

 private:
  std::filesystem::path previous_;
};

// Resolves `relative` (parts separated by '\' or '/') inside `base`. Each part
// that exists is matched without regard to ASCII case (an exact match first,
// else the first match in name order); parts that do not exist yet keep their
// spelling, so a new file can be created at the result. Refuses (Failure with
// the reason) an empty name, an absolute path or drive ("\x", "C:x"), a ".."
// part, a NUL byte, and a name that leads outside `base` through a symbolic
// link.
[[nodiscard]] core::Result<std::filesystem::path> ResolvePath(
    const std::filesystem::path& base, std::string_view relative);

// ResolvePath inside AppDir() for the system's own fixed names
// ("SystemSet\handSet.ini"). Throws core::IoError when the name is refused.
std::filesystem::path AppPath(std::string_view relative);

}  // namespace platform::files
