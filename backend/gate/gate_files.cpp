#include "backend/gate/gate_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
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
// request, and each time the held folder must still be the one at its path
// (a person may empty, remove, rename or replace TXT while the service
// runs); a request not in the held folder, or a folder that is no longer
// there, sends both to be found again, so a folder that leads outside is
// refused as at the start.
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
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) == 0) {
      device = info.st_dev;
      inode = info.st_ino;
    }
  }
  ~GateFolder() {
    if (fd >= 0) ::close(fd);
  }
  GateFolder(const GateFolder&) = delete;
  GateFolder& operator=(const GateFolder&) = delete;

  // Whether the folder at the path is still the held one.
  bool StillAtItsPath() const {
    struct stat info {};
    return fd >= 0 && ::stat(request.parent_path().c_str(), &info) == 0 &&
           info.st_dev == device && info.st_ino == inode;
  }

  fs::path app_dir;
  fs::path request;
  fs::path answer;
  std::string request_name;
  std::string answer_name;
  int fd = -1;  // -1: a folder not there yet, used by its paths
  dev_t device = 0;
  ino_t inode = 0;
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

GateRequestFile RequestOf(gate::GateFileContent content) {
  return {std::move(content.lines), content.identity, content.modified_ns};
}

}  // namespace

GateRequestFile LoadGateRequest(const std::filesystem::path& app_dir) {
  std::shared_ptr<const GateFolder> folder = FolderFor(app_dir, false);
  if (!folder->StillAtItsPath()) folder = FolderFor(app_dir, true);
  if (folder->fd >= 0) {
    if (auto content = gate::LoadGateFileContentAtIfExists(
            folder->fd, folder->request_name, folder->request)) {
      return RequestOf(std::move(*content));
    }
  }
  // Not where it was found: the file may be spelt otherwise now.
  folder = FolderFor(app_dir, true);
  std::optional<gate::GateFileContent> content =
      folder->fd >= 0 ? gate::LoadGateFileContentAtIfExists(
                            folder->fd, folder->request_name, folder->request)
                      : gate::LoadGateFileContentIfExists(folder->request);
  if (!content) {
    throw platform::core::IoError("cannot read " + folder->request.string() +
                                  ": " + std::strerror(ENOENT));
  }
  return RequestOf(std::move(*content));
}

bool RemoveGateRequest(const std::filesystem::path& app_dir) {
  const std::shared_ptr<const GateFolder> folder = FolderFor(app_dir, false);
  const int result =
      folder->fd >= 0 ? ::unlinkat(folder->fd, folder->request_name.c_str(), 0)
                      : ::unlink(folder->request.c_str());
  return result == 0 || errno == ENOENT;
}

void SaveGateAnswer(const std::filesystem::path& app_dir,
                    const GateLines& lines,
                    std::optional<std::int64_t> request_modified_ns) {
  const std::shared_ptr<const GateFolder> folder = FolderFor(app_dir, false);
  if (folder->fd >= 0) {
    gate::SaveExchangeLinesAt(folder->fd, folder->answer_name, lines,
                              folder->answer, request_modified_ns);
  } else {
    gate::SaveExchangeLines(folder->answer, lines, request_modified_ns);
  }
}

void RemoveGateAnswerSpare(const std::filesystem::path& app_dir) {
  try {
    const std::shared_ptr<const GateFolder> folder = FolderFor(app_dir, false);
    platform::files::RemoveHandOffSpare(folder->fd >= 0 ? folder->fd : AT_FDCWD,
                                        folder->answer);
  } catch (const std::exception&) {
    // The next start takes what is left (a spare of an ended process).
  }
}

}  // namespace backend
