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
  // Replaced by rename, so a reader sees the old file or the whole new one.
  // Not synced to disk: a gate file lives for one exchange, and a request
  // lost in a power cut is lost with its connection anyway.
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path temporary =
      file.parent_path() /
      ("." + file.filename().string() + "." + std::to_string(::getpid()) + "." +
       std::to_string(++counter) + ".tmp");
  const std::string bytes = JoinGateLines(lines).bytes();
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    throw platform::core::IoError("cannot write " + file.string() + ": " +
                                  std::strerror(errno));
  }
  std::size_t written = 0;
  int error = 0;
  while (written < bytes.size()) {
    const ssize_t count =
        ::write(fd, bytes.data() + written, bytes.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    written += static_cast<std::size_t>(count);
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), file.c_str()) != 0)
    error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    throw platform::core::IoError("cannot write " + file.string() + ": " +
                                  std::strerror(error));
  }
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
