// Whole-file reads and writes. A write replaces the file atomically (temporary
// file in the same folder, flushed to disk, then renamed), so a reader never
// sees half a file. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"

namespace platform::files {

// A write that failed because its file system is full (ENOSPC, EDQUOT).
class NoRoomError : public core::IoError {
 public:
  using core::IoError::IoError;
};

// The largest file ReadFile reads unless told otherwise (64 MiB).
inline constexpr std::size_t kMaxReadBytes = std::size_t{64} << 20;

// Replaces `file` with `bytes`: a temporary file beside it is written, synced
// and renamed over it, then the folder is synced. The new file gets
// `permissions` (before any byte is written). Missing parent folders are
// created. Throws core::IoError naming the file; on failure the old file is
// untouched and no temporary file is left.
void WriteFileAtomically(
    const std::filesystem::path& file, std::string_view bytes,
    std::filesystem::perms permissions = std::filesystem::perms::owner_read |
                                         std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);

// As WriteFileAtomically (a reader sees the old file or the whole new one),
// but nothing is synced to disk: for hand-off files that live for one
// exchange, where a power cut loses the request they carry anyway. A missing
// folder and its missing parents are made with `folder_permissions` (less the
// umask).
void ReplaceFileUnsynced(
    const std::filesystem::path& file, std::string_view bytes,
    std::filesystem::perms permissions = std::filesystem::perms::owner_read |
                                         std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read,
    std::filesystem::perms folder_permissions = std::filesystem::perms::all);

// A file's identity on its file system (device and inode) and when it last
// changed (its status change time): a file replaced under its name has
// another one, also where the file system gives a removed file's inode to a
// new one.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t changed_ns = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file at `file`, nullopt when there is none.
std::optional<FileIdentity> IdentityOf(const std::filesystem::path& file);

// As ReplaceFileUnsynced, for a hand-off file written anew at every exchange:
// the bytes go into this process's spare file beside it (TemporaryFileFor
// `file` and "spare"), which then trades places with `file` in one step, so
// that the old file becomes the next spare. Once both are there, no file is
// made or removed (making a file costs the file system an inode, and a rename
// over a file makes ext4 write the new one out at once). A reader sees the
// old file or the whole new one, and each replacement leaves another file
// under the name (FileIdentity) than the one before. Where `file` is missing
// or the file system cannot trade places, the spare is renamed to it. On a
// full file system the old file goes first, and its room serves the new one.
// With `modified_ns` (ns since the epoch) the new file's modification time
// is set to it, as far as the file system keeps it. Throws core::IoError
// (NoRoomError when there is no room even so).
void ReplaceHandOffFile(
    const std::filesystem::path& file, std::string_view bytes,
    std::filesystem::perms permissions,
    std::filesystem::perms folder_permissions = std::filesystem::perms::all,
    std::optional<std::int64_t> modified_ns = std::nullopt);

// As ReplaceHandOffFile for the file `name` in the open folder `folder`
// (its descriptor), which must be there; `shown` names the file in errors.
void ReplaceHandOffFileAt(
    int folder, const std::string& name, std::string_view bytes,
    std::filesystem::perms permissions, const std::filesystem::path& shown,
    std::optional<std::int64_t> modified_ns = std::nullopt);

// Removes this process's spare of ReplaceHandOffFile (or ...At) for `file`:
// a program that stops leaves none behind (the next run makes its own). In
// the open folder `folder` by the file's name, or by its path with AT_FDCWD.
// Never throws.
void RemoveHandOffSpare(int folder, const std::filesystem::path& file);

// The name of a temporary file of this process beside `file`: "." + its name
// + "." + this process's pid + "." + `unique` (letters and digits). The atomic
// writes name their temporaries so; the pid tells RemoveStaleTemporaries
// whether the writer still runs.
std::filesystem::path TemporaryFileFor(const std::filesystem::path& file,
                                       std::string_view unique);

// Which temporaries RemoveStaleTemporaries takes.
enum class StaleTemporaries {
  // ".NAME.PID.X" whose process no longer runs (it was killed between the
  // write and the rename); a live writer's temporary is never touched.
  kOfEndedProcesses,
  // ... and ".NAME.XXXXXX" (six letters or digits), the temporaries of the
  // writers before the pid was in the name: only for a folder in which no
  // other process of ours can be writing now.
  kAlsoUnmarked,
};

// Removes the temporary files of atomic writes that `which` names from
// `folder` (regular files only, not below it). Returns the names removed;
// a missing or unreadable folder gives none. Never throws.
std::vector<std::string> RemoveStaleTemporaries(
    const std::filesystem::path& folder,
    StaleTemporaries which = StaleTemporaries::kOfEndedProcesses);

// A folder of RemoveStaleTemporariesIn: its name inside the base folder ("" is
// the base itself) and which temporaries go there.
struct TemporariesFolder {
  std::string_view name;
  StaleTemporaries which = StaleTemporaries::kOfEndedProcesses;
};

// RemoveStaleTemporaries in each of `folders` of `base` (names matched without
// regard to case; a folder that is not there is passed over). Returns the
// names removed, each as "FOLDER/NAME" ("NAME" in the base). Never throws.
std::vector<std::string> RemoveStaleTemporariesIn(
    const std::filesystem::path& base,
    std::initializer_list<TemporariesFolder> folders);

// The bytes of `file`. Throws core::IoError if it cannot be read or is larger
// than `max_bytes`.
std::string ReadFile(const std::filesystem::path& file,
                     std::size_t max_bytes = kMaxReadBytes);

// As ReadFile, but nullopt when the file does not exist.
[[nodiscard]] std::optional<std::string> ReadFileIfExists(
    const std::filesystem::path& file, std::size_t max_bytes = kMaxReadBytes);

// As ReadFileIfExists, with the identity of the file that was read and its
// modification time (ns since the epoch).
struct FileContent {
  std::string bytes;
  FileIdentity identity;
  std::int64_t modified_ns = 0;
};
[[nodiscard]] std::optional<FileContent> ReadFileContentIfExists(
    const std::filesystem::path& file, std::size_t max_bytes = kMaxReadBytes);

// As ReadFileContentIfExists, for a small regular file (a hand-off file)
// `name` in the open folder `folder`: one read when the file is smaller than
// that read asks for (64 KiB), since a read of a regular file that gives
// less has reached its end; `shown` names the file in errors.
[[nodiscard]] std::optional<FileContent> ReadSmallFileContentAtIfExists(
    int folder, const std::string& name, std::size_t max_bytes,
    const std::filesystem::path& shown);

}  // namespace platform::files
