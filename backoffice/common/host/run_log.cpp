/*
 * Writes the libraries' run log lines and the wake-up files under the program folder. FileIn turns
 * a folder and a plain file name into a resolved path, or throws IoError. WriteRunLog and
 * WriteCallWshFile both go through it before any byte is written. LogExportLine stamps a line and
 * writes it to the export's own log, falling back to standard error.
 */
#include "backoffice/common/host/run_log.h"

#include <ctime>
#include <exception>
#include <iostream>
#include <string>

#include "platform/core/error.h"
#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"
#include "platform/files/log_writer.h"
#include "platform/text/cp936.h"

namespace backoffice::common {
namespace {

// The file `file_name` directly inside app_dir + `folder`.
std::filesystem::path FileIn(const std::filesystem::path& app_dir,
                             std::string_view folder,
                             std::string_view file_name) {
  // An empty name or one holding either slash is refused before resolving, so "../x.txt" and
  // "..\\x.txt" never reach the disk.
  if (file_name.empty() || file_name.find_first_of("\\/") != file_name.npos) {
    throw platform::core::IoError("not a plain file name: " +
                                  std::string(file_name));
  }
  std::string relative(folder);
  relative += file_name;
  // ResolvePath refuses what remains, such as "..", and its reason goes into the IoError text.
  auto path = platform::files::ResolvePath(app_dir, relative);
  if (!path) {
    throw platform::core::IoError("refused file name " + relative + ": " +
                                  path.reason());
  }
  return *path;
}

}  // namespace

std::string LocalStamp(std::chrono::system_clock::time_point now,
                       const char* format) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  // localtime_r fills a caller-owned tm, so concurrent stamps do not share the static buffer of
  // localtime.
  localtime_r(&t, &local);
  char text[32];
  // strftime returns 0 when the text does not fit in 32 bytes; the stamp is then empty rather than
  // cut. "%Y-%m-%d %H:%M:%S" needs 19 characters.
  return std::strftime(text, sizeof text, format, &local) > 0 ? text : "";
}

void WriteRunLog(const std::filesystem::path& app_dir, std::string_view line,
                 std::string_view file_name) {
  platform::files::AppendLine(FileIn(app_dir, "RunLog\\", file_name), line);
}

void LogExportLine(const std::filesystem::path& app_dir,
                   std::string_view export_name, std::string_view bill_id,
                   std::string_view line) noexcept {
  // The outer try also covers building the stamped line, so even a failed allocation leaves the
  // function quietly.
  try {
    const std::string stamped =
        LocalStamp(std::chrono::system_clock::now(), "%Y-%m-%d %H:%M:%S") +
        " " + std::string(export_name) + " " + std::string(bill_id) + ": " +
        std::string(line);
    try {
      // The log file is the export's name plus ".txt"; an export name that FileIn refuses also
      // lands on standard error.
      WriteRunLog(app_dir, stamped, std::string(export_name) + ".txt");
    } catch (const std::exception&) {
      std::cerr << stamped << std::endl;
    }
  } catch (...) {  // nowhere left to tell
  }
}

void WriteCallWshFile(const std::filesystem::path& app_dir,
                      std::string_view line, std::string_view file_name) {
  const std::filesystem::path file =
      FileIn(app_dir, "WkUp\\CallWSH\\", file_name);
  // The line is written as GBK with CR LF and replaces the whole file in one step, unlike the
  // append of WriteRunLog.
  platform::files::WriteFileAtomically(
      file, platform::text::ToGbk(line).bytes() + "\r\n");
}

}  // namespace backoffice::common
