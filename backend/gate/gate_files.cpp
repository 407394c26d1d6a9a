#include "backend/gate/gate_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "gate/gate_files.h"
#include "platform/core/error.h"
#include "platform/files/app_dir.h"

namespace backend {

namespace {

namespace fs = std::filesystem;

// The gate file `name` in the folder TXT of `app_dir`, names matched without
// regard to case and nothing outside `app_dir`.
fs::path ResolveGateFile(const fs::path& app_dir, std::string_view name) {
  const std::string relative =
      std::string(gate::kGateFolder) + "\\" + std::string(name);
  auto path = platform::files::ResolvePath(app_dir, relative);
  if (!path) {
    throw platform::core::IoError(relative + ": " + path.reason());
  }
  return path.value();
}

// The folder of the request and the answer of `app_dir`, found once and held
// open, and their names in it: an exchange then reads and writes them
// without looking the folder up. Every exchange begins by reading the
// request, and a request that is not in the held folder sends both to be
// found again (a folder renamed, given another case, or put in the place of
// a link), so a folder that leads outside is refused as ever.
struct GateFolder {
  GateFolder(const fs::path& app_dir, fs::path request_path,
             fs::path answer_path)
      : app_dir(app_dir),
        request(std::move(request_path)),
        answer(std::move(answer_path)),
        request_name(request.filename().string()),
        answer_name(answer.filename().string()) {
    fd = ::open(request.parent_path().c_str(),
                O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  ~GateFolder() {
    if (fd >= 0) ::close(fd);
  }
  GateFolder(const GateFolder&) = delete;
  GateFolder& operator=(const GateFolder&) = delete;

  fs::path app_dir;
  fs::path request;
  fs::path answer;
  std::string request_name;
  std::string answer_name;
  int fd = -1;  // -1: a folder not there yet, used by its paths
};

std::mutex& FolderLock() {
  static std::mutex lock;
  return lock;
}

std::shared_ptr<const GateFolder>& KnownFolder() {
  static std::shared_ptr<const GateFolder> folder;
  return folder;
}

// The folder of `app_dir`; `again`: found anew (what was held is let go
// first, so a refusal leaves nothing held). Throws IoError when a name is
// refused.
std::shared_ptr<const GateFolder> FolderFor(const fs::path& app_dir,
                                            bool again) {
  const std::lock_guard lock(FolderLock());
  std::shared_ptr<const GateFolder>& known = KnownFolder();
  if (!again && known && known->app_dir == app_dir) return known;
  known.reset();
  known = std::make_shared<const GateFolder>(
      app_dir, ResolveGateFile(app_dir, gate::kRequestFile),
      ResolveGateFile(app_dir, gate::kAnswerFile));
  return known;
}

}  // namespace

GateLines LoadGateRequest(const std::filesystem::path& app_dir) {
  const std::shared_ptr<const GateFolder> folder = FolderFor(app_dir, false);
  if (folder->fd >= 0) {
    if (auto lines = gate::LoadGateLinesAtIfExists(
            folder->fd, folder->request_name, folder->request)) {
      return std::move(*lines);
    }
  }
  return gate::LoadGateLines(FolderFor(app_dir, true)->request);
}

bool RemoveGateRequest(const std::filesystem::path& app_dir) {
  const std::shared_ptr<const GateFolder> folder = FolderFor(app_dir, false);
  const int result =
      folder->fd >= 0 ? ::unlinkat(folder->fd, folder->request_name.c_str(), 0)
                      : ::unlink(folder->request.c_str());
  return result == 0 || errno == ENOENT;
}

void SaveGateAnswer(const std::filesystem::path& app_dir,
                    const GateLines& lines) {
  const std::shared_ptr<const GateFolder> folder = FolderFor(app_dir, false);
  if (folder->fd >= 0) {
    gate::SaveExchangeLinesAt(folder->fd, folder->answer_name, lines,
                              folder->answer);
  } else {
    gate::SaveExchangeLines(folder->answer, lines);
  }
}

}  // namespace backend
