#include "backend/gate/gate_files.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "gate/gate_files.h"
#include "platform/core/error.h"
#include "platform/files/app_dir.h"
#include "platform/text/ascii_case.h"

namespace backend {

namespace {

namespace fs = std::filesystem;

// `relative` inside `base` as platform::files::ResolvePath finds it (names
// matched without regard to case, nothing outside `base`).
fs::path Resolve(const fs::path& base, const std::string& relative) {
  auto path = platform::files::ResolvePath(base, relative);
  if (!path) {
    throw platform::core::IoError(relative + ": " + path.reason());
  }
  return path.value();
}

// The folder TXT of each program folder, resolved once it exists (and is no
// link): the gate files are read and written on every exchange, and the
// folder stays.
class GateFolders {
 public:
  std::optional<fs::path> Known(const fs::path& app_dir) {
    const std::lock_guard lock(mutex_);
    const auto found = folders_.find(app_dir);
    if (found == folders_.end()) return std::nullopt;
    return found->second;
  }
  fs::path Resolve(const fs::path& app_dir) {
    fs::path folder = backend::Resolve(app_dir, std::string(gate::kGateFolder));
    std::error_code error;
    const std::lock_guard lock(mutex_);
    if (fs::symlink_status(folder, error).type() == fs::file_type::directory) {
      folders_.insert_or_assign(app_dir, folder);
    } else {
      folders_.erase(app_dir);
    }
    return folder;
  }

 private:
  std::mutex mutex_;
  std::map<fs::path, fs::path> folders_;
};

GateFolders& Folders() {
  static GateFolders folders;
  return folders;
}

// Whether `folder` holds an entry whose name matches `name` only without
// regard to case; true when the folder cannot be read.
bool HasOtherSpelling(const fs::path& folder, std::string_view name) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return true;
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) return true;
    const std::string found = it->path().filename().string();
    if (found != name && platform::text::EqualsIgnoringAsciiCase(found, name))
      return true;
  }
  return false;
}

// The gate file `name` in the folder TXT of `app_dir`. A plain file spelt as
// named, or no file of that name in any spelling, is found in the known
// folder without more looking; anything else (another spelling, a link, a
// folder not yet known) goes through the full resolution.
fs::path GateFile(const fs::path& app_dir, std::string_view name) {
  if (const std::optional<fs::path> folder = Folders().Known(app_dir)) {
    std::error_code error;
    // Still the folder itself, not a link put in its place.
    const bool folder_stays =
        fs::symlink_status(*folder, error).type() == fs::file_type::directory;
    fs::path exact = *folder / std::string(name);
    const fs::file_type type = folder_stays
                                   ? fs::symlink_status(exact, error).type()
                                   : fs::file_type::unknown;
    if (type == fs::file_type::regular) return exact;
    if (type == fs::file_type::not_found && !HasOtherSpelling(*folder, name))
      return exact;
  }
  return Resolve(Folders().Resolve(app_dir), std::string(name));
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
