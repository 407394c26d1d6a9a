/*
 * Reads the /proc/self/exe link to find the running program's file and turns a failure into
 * IoError.
 */
#include "platform/proc/executable_path.h"

#include <system_error>

#include "platform/core/error.h"

namespace platform::proc {

std::filesystem::path ExecutablePath() {
  std::error_code error;
  std::filesystem::path path =
      std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    throw platform::core::IoError("cannot read the program's own path: " +
                                  error.message());
  }
  return path;
}

}  // namespace platform::proc
