#include "gate/gate_files.h"

#include <cstddef>
#include <string>

#include "platform/files/atomic_file.h"
#include "platform/text/cp936.h"
#include "platform/text/utf16.h"

namespace gate {
namespace {

// Gate files are small; anything near this is not a gate file.
constexpr std::size_t kMaxGateFileBytes = std::size_t{16} << 20;

}  // namespace

void SaveGateLines(const std::filesystem::path& file, const GateLines& lines) {
  platform::files::ReplaceFileUnsynced(file, JoinGateLines(lines).bytes());
}

GateLines LoadGateLines(const std::filesystem::path& file) {
  const std::string bytes = platform::files::ReadFile(file, kMaxGateFileBytes);
  if (!bytes.empty() && static_cast<unsigned char>(bytes[0]) == 0xFF) {
    // Utf16LeToUtf8 drops the mark and ignores an odd last byte.
    const platform::text::GbkText text =
        platform::text::ToGbk(platform::text::Utf16LeToUtf8(bytes));
    return SplitGateLines(text.view());
  }
  return SplitGateLines(bytes);
}

}  // namespace gate
