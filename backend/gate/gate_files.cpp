#include "backend/gate/gate_files.h"

#include "platform/core/error.h"
#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"

namespace backend {

namespace {

std::filesystem::path GateFile(const std::filesystem::path& app_dir,
                               std::string_view name) {
  auto path = platform::files::ResolvePath(app_dir, name);
  if (!path) {
    throw platform::core::IoError(std::string(name) + ": " + path.reason());
  }
  return path.value();
}

}  // namespace

GateLines LoadGateRequest(const std::filesystem::path& app_dir) {
  return SplitGateText(
      platform::files::ReadFile(GateFile(app_dir, "TXT\\T1.TXT")));
}

void SaveGateAnswer(const std::filesystem::path& app_dir,
                    const GateLines& lines) {
  // A gate file lives for one exchange: replaced by rename, not synced.
  platform::files::ReplaceFileUnsynced(GateFile(app_dir, "TXT\\R1.TXT"),
                                       JoinGateLines(lines));
}

}  // namespace backend
