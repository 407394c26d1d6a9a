#include "gateway/data/month_log.h"

#include <filesystem>
#include <string>

#include "gateway/data/app_dir.h"
#include "gateway/data/year_month_internal.h"
#include "platform/core/error.h"
#include "platform/files/app_dir.h"
#include "platform/files/log_writer.h"

namespace gateway::data {
namespace {

// The file a log name stands for. Names inside the program folder are resolved
// there (case-insensitive, '\' as separator, never leaving the folder).
std::filesystem::path LogPath(std::string_view file_name,
                              const platform::core::Clock& clock) {
  namespace files = platform::files;
  const bool bare = file_name.find_first_of("\\/") == std::string_view::npos;
  const std::filesystem::path app_dir = files::AppDir();
  std::string relative;
  if (bare) {
    // The day logs' folder "log", whoever writes first (an existing "Log"
    // is found as well: names are resolved without regard to case).
    relative = "log\\" + YearMonthOf(clock.Now()) + std::string(file_name);
  } else if (!file_name.empty() && file_name.front() == '/') {
    const std::string root = AppDir();
    if (file_name.substr(0, root.size()) != root) {
      return std::filesystem::path(file_name);  // a log elsewhere, as given
    }
    relative = std::string(file_name.substr(root.size()));
  } else {
    relative = std::string(file_name);
  }
  auto resolved = files::ResolvePath(app_dir, relative);
  if (!resolved) {
    throw platform::core::IoError("log file name refused: " + relative + " (" +
                                  resolved.reason() + ")");
  }
  return std::move(resolved).value();
}

}  // namespace

std::string LogExcerpt(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  std::size_t cut = max_bytes;
  // Back to the first byte of a character: continuation bytes are 10xxxxxx.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
    --cut;
  }
  return std::string(text.substr(0, cut)) + "...(" +
         std::to_string(text.size()) + " bytes)";
}

bool AppendLogFile(std::string_view file_name, std::string_view line,
                   const platform::core::Clock& clock) {
  if (line.empty()) return false;
  platform::files::AppendLine(LogPath(file_name, clock), line);
  return true;
}

}  // namespace gateway::data
