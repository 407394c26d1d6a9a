#include "gate/gate_files.h"

#include <cstddef>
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
constexpr auto kGateFolderMode = std::filesystem::perms::owner_all;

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
  platform::files::ReplaceFileUnsynced(file, JoinGateLines(lines).bytes(),
                                       kGateFileMode, kGateFolderMode);
}

void SaveExchangeLines(const std::filesystem::path& file,
                       const GateLines& lines,
                       std::optional<std::int64_t> modified_ns) {
  platform::files::ReplaceHandOffFile(file, JoinGateLines(lines).bytes(),
                                      kGateFileMode, kGateFolderMode,
                                      modified_ns);
}

void SaveExchangeLinesAt(int folder, const std::string& name,
                         const GateLines& lines,
                         const std::filesystem::path& shown,
                         std::optional<std::int64_t> modified_ns) {
  platform::files::ReplaceHandOffFileAt(folder, name,
                                        JoinGateLines(lines).bytes(),
                                        kGateFileMode, shown, modified_ns);
}

GateLines LoadGateLines(const std::filesystem::path& file) {
  return GateLinesOf(platform::files::ReadFile(file, kMaxGateFileBytes));
}

namespace {

std::optional<GateFileContent> GateContentOf(
    std::optional<platform::files::FileContent> content) {
  if (!content) return std::nullopt;
  return GateFileContent{GateLinesOf(content->bytes), content->identity,
                         content->modified_ns};
}

}  // namespace

std::optional<GateFileContent> LoadGateFileContentIfExists(
    const std::filesystem::path& file) {
  return GateContentOf(
      platform::files::ReadFileContentIfExists(file, kMaxGateFileBytes));
}

std::optional<GateFileContent> LoadGateFileContentAtIfExists(
    int folder, const std::string& name, const std::filesystem::path& shown) {
  return GateContentOf(platform::files::ReadSmallFileContentAtIfExists(
      folder, name, kMaxGateFileBytes, shown));
}

}  // namespace gate
