#include "gate/gate_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include "platform/core/error.h"
#include "platform/files/atomic_file.h"
#include "platform/text/cp936.h"
#include "platform/text/utf16.h"

namespace gate {
namespace {

// Gate files are small; anything near this is not a gate file.
constexpr std::size_t kMaxGateFileBytes = std::size_t{16} << 20;

// A gate file carries logins and bills: only the programs' own user may read
// it, and a folder made for it is that user's alone.
constexpr auto kGateFileMode =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
constexpr mode_t kGateFolderMode = 0700;

// Makes `folder` and its missing parents with kGateFolderMode.
void MakeGateFolder(const std::filesystem::path& folder) {
  if (folder.empty() || std::filesystem::is_directory(folder)) return;
  MakeGateFolder(folder.parent_path());
  if (::mkdir(folder.c_str(), kGateFolderMode) != 0 && errno != EEXIST) {
    throw platform::core::IoError("cannot create the folder " +
                                  folder.string() + ": " +
                                  std::strerror(errno));
  }
}

// A gate file's bytes as GBK lines.
GateLines GateLinesOf(const std::string& bytes) {
  if (!bytes.empty() && static_cast<unsigned char>(bytes[0]) == 0xFF) {
    // Utf16LeToUtf8 drops the mark and ignores an odd last byte.
    const platform::text::GbkText text =
        platform::text::ToGbk(platform::text::Utf16LeToUtf8(bytes));
    return SplitGateLines(text.view());
  }
  return SplitGateLines(bytes);
}

}  // namespace

void SaveGateLines(const std::filesystem::path& file, const GateLines& lines) {
  MakeGateFolder(file.parent_path());
  platform::files::ReplaceFileUnsynced(file, JoinGateLines(lines).bytes(),
                                       kGateFileMode);
}

GateLines LoadGateLines(const std::filesystem::path& file) {
  return GateLinesOf(platform::files::ReadFile(file, kMaxGateFileBytes));
}

std::optional<GateLines> LoadGateLinesIfExists(
    const std::filesystem::path& file) {
  const std::optional<std::string> bytes =
      platform::files::ReadFileIfExists(file, kMaxGateFileBytes);
  if (!bytes) return std::nullopt;
  return GateLinesOf(*bytes);
}

}  // namespace gate
