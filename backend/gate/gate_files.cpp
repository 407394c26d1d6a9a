#include "backend/gate/gate_files.h"

#include <string>

#include "gate/gate_files.h"
#include "platform/core/error.h"
#include "platform/files/app_dir.h"

namespace backend {

namespace {

// The gate file `name` in the folder TXT of `app_dir`.
std::filesystem::path GateFile(const std::filesystem::path& app_dir,
                               std::string_view name) {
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

void SaveGateAnswer(const std::filesystem::path& app_dir,
                    const GateLines& lines) {
  gate::SaveGateLines(GateFile(app_dir, gate::kAnswerFile), lines);
}

}  // namespace backend
