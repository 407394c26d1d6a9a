#include "platform/files/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "platform/core/error.h"
#include "platform/files/app_dir.h"

namespace platform::files {
namespace {

namespace fs = std::filesystem;

std::string Reason(const std::string& what, const fs::path& file, int error) {
  return what + " " + file.string() + ": " + std::strerror(error);
}

// Closes the descriptor and removes the temporary file unless released.
class TempFile {
 public:
  TempFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  int Close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }
  void Release() { path_.clear(); }

 private:
  int fd_;
  std::string path_;
};

void SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // the rename stands; only its durability is weaker
  ::fsync(fd);
  ::close(fd);
}

// Makes `folder` and its missing parents with `mode` (less the umask).
std::error_code MakeFolders(const fs::path& folder, mode_t mode) {
  if (::mkdir(folder.c_str(), mode) == 0 || errno == EEXIST) return {};
  if (errno != ENOENT || !folder.has_parent_path() ||
      folder.parent_path() == folder) {
    return {errno, std::generic_category()};
  }
  if (std::error_code error = MakeFolders(folder.parent_path(), mode))
    return error;
  if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST)
    return {errno, std::generic_category()};
  return {};
}

// mkostemp makes its file owner read and write only, whatever the umask
// grants beyond that.
constexpr fs::perms kTempFilePerms =
    fs::perms::owner_read | fs::perms::owner_write;

// Sets the modification time of the open file `fd` to `modified_ns` (ns
// since the epoch), its access time left alone.
bool SetModified(int fd, std::int64_t modified_ns) {
  const timespec times[2] = {{0, UTIME_OMIT},
                             {static_cast<time_t>(modified_ns / 1'000'000'000),
                              static_cast<long>(modified_ns % 1'000'000'000)}};
  return ::futimens(fd, times) == 0;
}

void Replace(const fs::path& file, std::string_view bytes,
             fs::perms permissions, bool synced,
             fs::perms folder_permissions = fs::perms::all,
             std::optional<std::int64_t> modified_ns = std::nullopt) {
  fs::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  const std::string pattern =
      (folder / TemporaryFileFor(file, "XXXXXX").filename()).string();
  std::string name = pattern;
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    // The folder is made only when it is missing, not looked at every time.
    if (const std::error_code error =
            MakeFolders(folder, static_cast<mode_t>(folder_permissions))) {
      throw core::IoError(
          Reason("cannot create the folder of", file, error.value()));
    }
    name = pattern;
    fd = ::mkostemp(name.data(), O_CLOEXEC);
  }
  if (fd < 0) throw core::IoError(Reason("cannot write", file, errno));
  TempFile temp(fd, name);
  // The umask may have taken bits from mkostemp's mode, never added any: a
  // file meant to be the owner's alone needs no fchmod.
  if (permissions != kTempFilePerms &&
      ::fchmod(fd, static_cast<mode_t>(permissions)) != 0) {
    throw core::IoError(Reason("cannot write", file, errno));
  }
  const char* next = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, next, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      throw core::IoError(Reason("cannot write", file, errno));
    }
    next += written;
    left -= static_cast<std::size_t>(written);
  }
  if (modified_ns && !SetModified(fd, *modified_ns))
    throw core::IoError(Reason("cannot write", file, errno));
  if (synced && ::fsync(fd) != 0)
    throw core::IoError(Reason("cannot write", file, errno));
  if (temp.Close() != 0)
    throw core::IoError(Reason("cannot write", file, errno));
  if (::rename(temp.path().c_str(), file.c_str()) != 0) {
    throw core::IoError(Reason("cannot replace", file, errno));
  }
  temp.Release();
  if (synced) SyncFolder(folder);
}

// This process's id, asked once (and again in a forked child): temporaries
// are named at every exchange.
std::atomic<pid_t> known_pid{0};

pid_t OwnPid() {
  pid_t pid = known_pid.load(std::memory_order_relaxed);
  if (pid == 0) {
    static const bool forgets_in_child = [] {
      ::pthread_atfork(nullptr, nullptr, [] { known_pid = 0; });
      return true;
    }();
    (void)forgets_in_child;
    pid = ::getpid();
    known_pid.store(pid, std::memory_order_relaxed);
  }
  return pid;
}

// Reads the open regular file `fd` to its end and closes it: a read that
// gives less than it asked for has reached the end. Throws core::IoError
// naming `shown`.
std::string ReadSmallOpenFile(int fd, std::size_t max_bytes,
                              const fs::path& shown) {
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw core::IoError(Reason("cannot read", shown, errno));
    }
    if (bytes.size() + static_cast<std::size_t>(got) > max_bytes) {
      throw core::IoError("file too large to read: " + shown.string());
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
    if (static_cast<std::size_t>(got) < sizeof buffer) return bytes;
  }
}

std::int64_t ModifiedNs(const struct stat& info) {
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
         info.st_mtim.tv_nsec;
}

FileIdentity IdentityFromStat(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev),
          static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 +
              info.st_ctim.tv_nsec};
}

bool LettersAndDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= '0' && c <= '9');
  });
}

bool Digits(std::string_view text) {
  return !text.empty() && text.size() <= 9 &&
         std::all_of(text.begin(), text.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

bool ProcessRuns(pid_t pid) {
  return pid == OwnPid() || ::kill(pid, 0) == 0 || errno == EPERM;
}

// Whether `name` is a temporary that `which` takes: ".NAME.PID.X" of a
// process that has ended, or (kAlsoUnmarked) ".NAME.XXXXXX".
bool IsStaleTemporary(std::string_view name, StaleTemporaries which) {
  if (name.size() < 4 || name[0] != '.') return false;
  const std::size_t last = name.rfind('.');
  if (last < 2 || !LettersAndDigits(name.substr(last + 1))) return false;
  const std::size_t before = name.rfind('.', last - 1);
  if (before != std::string_view::npos && before >= 2 &&
      Digits(name.substr(before + 1, last - before - 1))) {
    const std::string_view digits = name.substr(before + 1, last - before - 1);
    pid_t pid = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    return pid > 0 && !ProcessRuns(pid);
  }
  return which == StaleTemporaries::kAlsoUnmarked &&
         name.size() - last - 1 == 6;
}

}  // namespace

fs::path TemporaryFileFor(const fs::path& file, std::string_view unique) {
  return file.parent_path() /
         ("." + file.filename().string() + "." + std::to_string(OwnPid()) +
          "." + std::string(unique));
}

std::vector<std::string> RemoveStaleTemporaries(const fs::path& folder,
                                                StaleTemporaries which) {
  std::vector<std::string> removed;
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return removed;
  const int fd = ::dirfd(listing);
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (!IsStaleTemporary(name, which)) continue;
    struct stat info {};
    if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode)) {
      continue;
    }
    if (::unlinkat(fd, entry->d_name, 0) == 0) removed.emplace_back(name);
  }
  ::closedir(listing);
  return removed;
}

std::vector<std::string> RemoveStaleTemporariesIn(
    const fs::path& base, std::initializer_list<TemporariesFolder> folders) {
  std::vector<std::string> removed;
  for (const TemporariesFolder& folder : folders) {
    fs::path path = base;
    if (!folder.name.empty()) {
      const core::Result<fs::path> resolved = ResolvePath(base, folder.name);
      if (!resolved) continue;
      path = resolved.value();
    }
    for (std::string& name : RemoveStaleTemporaries(path, folder.which)) {
      removed.push_back(folder.name.empty()
                            ? std::move(name)
                            : std::string(folder.name) + "/" + name);
    }
  }
  return removed;
}

namespace {

enum class Traded { kDone, kNoFolder, kNoSpare, kNoRoom };

// Writes `bytes` into the spare `spare` and trades its place with `name`
// (both in `folder`, or paths with AT_FDCWD). kNoFolder: the folder is not
// there; kNoSpare: the spare cannot be opened (something else took its
// name); kNoRoom: the file system is full. Throws core::IoError naming
// `shown` for any other failure.
Traded TradePlaces(int folder, const char* name, const char* spare,
                   const fs::path& shown, std::string_view bytes,
                   fs::perms permissions,
                   std::optional<std::int64_t> modified_ns) {
  const int fd =
      ::openat(folder, spare, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
               static_cast<mode_t>(permissions));
  if (fd < 0) {
    if (errno == ENOENT) return Traded::kNoFolder;
    if (errno == ENOSPC || errno == EDQUOT) return Traded::kNoRoom;
    return Traded::kNoSpare;
  }
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  } closer{fd};
  // The asked mode whatever the umask or an earlier version left on the
  // file, as a file made anew would have it.
  if (::fchmod(fd, static_cast<mode_t>(permissions)) != 0) {
    throw core::IoError(Reason("cannot set the permissions of", shown, errno));
  }
  // The spare is written over in place and cut to the new length: cutting a
  // file to nothing would make ext4 write it out at its close, as a rename
  // over it would.
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::pwrite(
        fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOSPC || errno == EDQUOT) return Traded::kNoRoom;
      throw core::IoError(Reason("cannot write", shown, errno));
    }
    done += static_cast<std::size_t>(written);
  }
  if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0 ||
      (modified_ns && !SetModified(fd, *modified_ns)) ||
      ::close(std::exchange(closer.fd, -1)) != 0) {
    if (errno == ENOSPC || errno == EDQUOT) return Traded::kNoRoom;
    throw core::IoError(Reason("cannot write", shown, errno));
  }
  if (::renameat2(folder, spare, folder, name, RENAME_EXCHANGE) == 0) {
    return Traded::kDone;
  }
  // No file to trade places with yet (or it was removed), or a file system
  // that cannot: the spare becomes the file, and a new spare is made next
  // time.
  if (errno != ENOENT && errno != EINVAL && errno != ENOSYS) {
    throw core::IoError(Reason("cannot replace", shown, errno));
  }
  if (::renameat(folder, spare, folder, name) != 0) {
    throw core::IoError(Reason("cannot replace", shown, errno));
  }
  return Traded::kDone;
}

// TradePlaces, and on a full file system once more after the file it
// replaces is gone (the hand-off before it was taken): the room of that one
// serves the next.
Traded TradePlacesMakingRoom(int folder, const char* name, const char* spare,
                             const fs::path& shown, std::string_view bytes,
                             fs::perms permissions,
                             std::optional<std::int64_t> modified_ns) {
  const Traded traded =
      TradePlaces(folder, name, spare, shown, bytes, permissions, modified_ns);
  if (traded != Traded::kNoRoom) return traded;
  if (::unlinkat(folder, name, 0) != 0 && errno != ENOENT) {
    throw NoRoomError(Reason("cannot write", shown, ENOSPC));
  }
  const Traded again =
      TradePlaces(folder, name, spare, shown, bytes, permissions, modified_ns);
  if (again == Traded::kNoRoom) {
    throw NoRoomError(Reason("cannot write", shown, ENOSPC));
  }
  return again;
}

}  // namespace

void ReplaceHandOffFile(const fs::path& file, std::string_view bytes,
                        fs::perms permissions, fs::perms folder_permissions,
                        std::optional<std::int64_t> modified_ns) {
  const std::string spare = TemporaryFileFor(file, "spare").string();
  Traded traded = TradePlacesMakingRoom(AT_FDCWD, file.c_str(), spare.c_str(),
                                        file, bytes, permissions, modified_ns);
  if (traded == Traded::kNoFolder) {
    fs::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    if (const std::error_code error =
            MakeFolders(folder, static_cast<mode_t>(folder_permissions))) {
      throw core::IoError(
          Reason("cannot create the folder of", file, error.value()));
    }
    traded = TradePlacesMakingRoom(AT_FDCWD, file.c_str(), spare.c_str(), file,
                                   bytes, permissions, modified_ns);
  }
  if (traded != Traded::kDone) {
    Replace(file, bytes, permissions, /*synced=*/false, folder_permissions,
            modified_ns);
  }
}

void ReplaceHandOffFileAt(int folder, const std::string& name,
                          std::string_view bytes, fs::perms permissions,
                          const fs::path& shown,
                          std::optional<std::int64_t> modified_ns) {
  const std::string spare =
      TemporaryFileFor(fs::path(name), "spare").filename().string();
  const Traded traded =
      TradePlacesMakingRoom(folder, name.c_str(), spare.c_str(), shown, bytes,
                            permissions, modified_ns);
  if (traded == Traded::kNoFolder) {
    throw core::IoError(Reason("cannot write", shown, ENOENT));
  }
  if (traded == Traded::kNoSpare) {
    Replace(shown, bytes, permissions, /*synced=*/false, fs::perms::all,
            modified_ns);
  }
}

void RemoveHandOffSpare(int folder, const fs::path& file) {
  const fs::path spare = TemporaryFileFor(file, "spare");
  if (folder == AT_FDCWD) {
    ::unlink(spare.c_str());
  } else {
    ::unlinkat(folder, spare.filename().c_str(), 0);
  }
}

std::optional<FileContent> ReadSmallFileContentAtIfExists(
    int folder, const std::string& name, std::size_t max_bytes,
    const fs::path& shown) {
  const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw core::IoError(Reason("cannot read", shown, errno));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    const int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
    ::close(fd);
    throw core::IoError(Reason("cannot read", shown, error));
  }
  FileContent content;
  content.identity = IdentityFromStat(info);
  content.modified_ns = ModifiedNs(info);
  content.bytes = ReadSmallOpenFile(fd, max_bytes, shown);  // closes fd
  return content;
}

std::optional<FileIdentity> IdentityOf(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  return IdentityFromStat(info);
}

void WriteFileAtomically(const fs::path& file, std::string_view bytes,
                         fs::perms permissions) {
  Replace(file, bytes, permissions, /*synced=*/true);
}

void ReplaceFileUnsynced(const fs::path& file, std::string_view bytes,
                         fs::perms permissions, fs::perms folder_permissions) {
  Replace(file, bytes, permissions, /*synced=*/false, folder_permissions);
}

std::optional<FileContent> ReadFileContentIfExists(const fs::path& file,
                                                   std::size_t max_bytes) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw core::IoError(Reason("cannot read", file, errno));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0)
    throw core::IoError(Reason("cannot read", file, errno));
  if (S_ISDIR(info.st_mode))
    throw core::IoError(Reason("cannot read", file, EISDIR));
  if (info.st_size > 0 &&
      static_cast<std::uint64_t>(info.st_size) > max_bytes) {
    throw core::IoError("file too large to read: " + file.string());
  }
  FileContent content;
  content.identity = IdentityFromStat(info);
  content.modified_ns = ModifiedNs(info);
  std::string& bytes = content.bytes;
  char buffer[65536];
  // A regular file is read up to the size it had when opened, without a
  // further read to find its end.
  const bool sized = S_ISREG(info.st_mode) && info.st_size > 0;
  while (!sized || bytes.size() < static_cast<std::size_t>(info.st_size)) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw core::IoError(Reason("cannot read", file, errno));
    }
    if (got == 0) break;
    if (bytes.size() + static_cast<std::size_t>(got) > max_bytes) {
      throw core::IoError("file too large to read: " + file.string());
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return content;
}

std::optional<std::string> ReadFileIfExists(const fs::path& file,
                                            std::size_t max_bytes) {
  std::optional<FileContent> content = ReadFileContentIfExists(file, max_bytes);
  if (!content) return std::nullopt;
  return std::move(content->bytes);
}

std::string ReadFile(const fs::path& file, std::size_t max_bytes) {
  std::optional<std::string> bytes = ReadFileIfExists(file, max_bytes);
  if (!bytes) throw core::IoError(Reason("cannot read", file, ENOENT));
  return std::move(*bytes);
}

}  // namespace platform::files
