// The run logs of the back-office libraries ("RunLog\") and the wake-up
// files of the outside points upload service ("WkUp\CallWSH\"), under the
// host folder. Lines are UTF-8 here, GBK with CR LF on disk. Any thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace backoffice::common {

// `now` as local time in strftime's `format` ("%Y-%m-%d %H:%M:%S", the
// stamp that begins a run log line; "%Y%m%d" in a day's file name).
std::string LocalStamp(std::chrono::system_clock::time_point now,
                       const char* format);

// Appends `line` to app_dir + "RunLog\" + `file_name`, creating the folder
// and the file when missing (the callers begin the line with the time). Two
// calls leave both lines. Throws core::IoError when the folder or file
// cannot be written, or for a file name that is not a plain name in the
// folder ("..", an absolute path).
void WriteRunLog(const std::filesystem::path& app_dir, std::string_view line,
                 std::string_view file_name);

// Appends "<time> <export_name> <bill_id>: <line>" to the run log of a
// headless export, app_dir + "RunLog\" + export_name + ".txt"
// ("RunLog\PayedBills.txt"). A line that log cannot take goes to standard
// error (the service's journal) instead. Never throws.
void LogExportLine(const std::filesystem::path& app_dir,
                   std::string_view export_name, std::string_view bill_id,
                   std::string_view line) noexcept;

// Replaces app_dir + "WkUp\CallWSH\" + `file_name` by a file holding `line`
// and CR LF, creating the folders when missing; the replacement is atomic,
// so a reader sees the old line or the new one. Throws core::IoError as
// WriteRunLog.
void WriteCallWshFile(const std::filesystem::path& app_dir,
                      std::string_view line, std::string_view file_name);

}  // namespace backoffice::common
