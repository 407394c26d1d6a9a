// Whole-file reads and writes. A write replaces the file atomically (temporary
// file in the same folder, flushed to disk, then renamed), so a reader never
// sees half a file. Any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::files {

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

// The bytes of `file`. Throws core::IoError if it cannot be read or is larger
// than `max_bytes`.
std::string ReadFile(const std::filesystem::path& file,
                     std::size_t max_bytes = kMaxReadBytes);

// As ReadFile, but nullopt when the file does not exist.
[[nodiscard]] std::optional<std::string> ReadFileIfExists(
    const std::filesystem::path& file, std::size_t max_bytes = kMaxReadBytes);

}  // namespace platform::files
