#include "gateway/server/gate_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/core/error.h"
#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"
#include "platform/text/cp936.h"
#include "platform/text/utf16.h"

namespace gateway::server {

using platform::text::GbkText;

namespace {
// Gate files are small; anything near this is not a gate file.
constexpr std::size_t kMaxGateFileBytes = std::size_t{16} << 20;
}  // namespace

std::filesystem::path GateFolder() { return platform::files::AppPath("TXT"); }

std::filesystem::path GateFileIn(const std::filesystem::path& folder,
                                 std::string_view name) {
  const std::filesystem::path exact = folder / std::string(name);
  std::error_code error;
  if (std::filesystem::exists(exact, error)) return exact;
  const auto same = [name](std::string_view other) {
    return other.size() == name.size() &&
           std::equal(other.begin(), other.end(), name.begin(),
                      [](char a, char b) {
                        return std::tolower(static_cast<unsigned char>(a)) ==
                               std::tolower(static_cast<unsigned char>(b));
                      });
  };
  for (std::filesystem::directory_iterator it(folder, error), end;
       !error && it != end; it.increment(error)) {
    const std::string found = it->path().filename().string();
    if (same(found)) return it->path();
  }
  return exact;
}

std::filesystem::path GateFile(std::string_view name) {
  return GateFileIn(GateFolder(), name);
}

GbkText JoinGateLines(const GateLines& lines) {
  std::string text;
  for (const GbkText& line : lines) {
    text += line.bytes();
    text += "\r\n";
  }
  return GbkText(std::move(text));
}

GateLines SplitGateLines(std::string_view bytes) {
  GateLines lines;
  std::size_t begin = 0;
  while (begin < bytes.size()) {
    std::size_t end = bytes.find_first_of("\r\n", begin);
    if (end == std::string_view::npos) {
      lines.emplace_back(std::string(bytes.substr(begin)));
      break;
    }
    lines.emplace_back(std::string(bytes.substr(begin, end - begin)));
    if (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n')
      ++end;
    begin = end + 1;
  }
  return lines;
}

void SaveGateLines(const std::filesystem::path& file, const GateLines& lines) {
  // A gate file lives for one exchange: replaced by rename, not synced.
  platform::files::ReplaceFileUnsynced(file, JoinGateLines(lines).bytes());
}

GateLines LoadGateLines(const std::filesystem::path& file) {
  const std::string bytes = platform::files::ReadFile(file, kMaxGateFileBytes);
  if (!bytes.empty() && static_cast<unsigned char>(bytes[0]) == 0xFF) {
    return LoadUnicodeTextFile(file);
  }
  return SplitGateLines(bytes);
}

GateLines LoadUnicodeTextFile(const std::filesystem::path& file) {
  const std::string bytes = platform::files::ReadFile(file, kMaxGateFileBytes);
  // Utf16LeToUtf8 drops the mark and ignores an odd last byte.
  const GbkText text =
      platform::text::ToGbk(platform::text::Utf16LeToUtf8(bytes));
  return SplitGateLines(text.view());
}

}  // namespace gateway::server
