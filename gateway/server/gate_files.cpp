/*
 * Resolves gate file paths under the shared folder: GateFile joins GateFolder with GateFileIn,
 * which first tries the exact spelling and then scans the folder for a name equal apart from ASCII
 * case.
 */
#include "gateway/server/gate_files.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/files/app_dir.h"
#include "platform/text/ascii_case.h"

namespace gateway::server {

std::filesystem::path GateFolder() {
  return platform::files::AppPath(gate::kGateFolder);
}

std::filesystem::path GateFileIn(const std::filesystem::path& folder,
                                 std::string_view name) {
  const std::filesystem::path exact = folder / std::string(name);
  std::error_code error;
  if (std::filesystem::exists(exact, error)) return exact;
  // A folder that cannot be opened or read sets error, which ends the scan at once.
  for (std::filesystem::directory_iterator it(folder, error), end;
       !error && it != end; it.increment(error)) {
    const std::string found = it->path().filename().string();
    if (platform::text::EqualsIgnoringAsciiCase(found, name)) return it->path();
  }
  // With no match, the name as spelt is returned.
  return exact;
}

std::filesystem::path GateFile(std::string_view name) {
  return GateFileIn(GateFolder(), name);
}

}  // namespace gateway::server
