#include "backend/gate/gate_files.h"

#include <string>
#include <system_error>

#include "gate/gate_files.h"
#include "platform/core/error.h"
#include "platform/files/app_dir.h"

namespace backend {

namespace {

namespace fs = std::filesystem;

// The gate file `name` in the folder TXT of `app_dir`, names matched without
// regard to case and nothing outside `app_dir` (ResolvePath remembers the
// folders it read, so an exchange costs a few stats).
fs::path GateFile(const fs::path& app_dir, std::string_view name) {
  const std::string relative =
      std::string(gate::kGateFolder) + "\\" + std::string(name);
  auto path = platform::files::ResolvePath(app_dir, relative);
  if (!path) {
    throw platform::core::IoError(relative + ": " + path.reason());
  }
  return path.value();
}

}  // namespace

GateLines LoadGateRequest(const std::filesystem::path& app_dir) {
  return gate::LoadGateLines(GateFile(app_dir, gate::kRequestFile));
}

bool RemoveGateRequest(const std::filesystem::path& app_dir) {
  std::error_code error;
  fs::remove(GateFile(app_dir, gate::kRequestFile), error);
  return !error;
}

void SaveGateAnswer(const std::filesystem::path& app_dir,
                    const GateLines& lines) {
  gate::SaveGateLines(GateFile(app_dir, gate::kAnswerFile), lines);
}

}  // namespace backend
