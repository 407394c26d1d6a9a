// AppendLogFile: the month logs of the gateway (payment engine and others):
// one line per call, GBK, CR LF. Not locked: callers serialise writes to one
// file themselves.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/core/clock.h"

namespace gateway::data {

// Appends `line` (UTF-8, written as GBK) and CR LF to a log file. A bare
// `file_name` (no '\' or '/') becomes AppDir + "log\" (the day logs'
// folder, or a "Log" there already) + yyyyMM of `clock`'s local month +
// `file_name`, so each name gets one file per month. A name with
// a folder (AppDir + "zqdebug.log", "Log\x.log") is resolved inside AppDir
// without regard to case and may not leave it ("..": IoError); an absolute
// path outside AppDir is taken as it stands. Missing folders are created. An
// empty `line` writes nothing and returns false; otherwise true. Throws
// platform::core::IoError when the folder or file cannot be created or written.
bool AppendLogFile(std::string_view file_name, std::string_view line,
                   const platform::core::Clock& clock =
                       platform::core::SystemClock::Instance());

// The longest text a log line takes from a request: longer ones are cut.
inline constexpr std::size_t kMaxLogTextBytes = 4096;

// `text` when it has at most `max_bytes` bytes; otherwise its first bytes up
// to the last whole UTF-8 character within `max_bytes`, followed by
// "...(N bytes)" naming the length of the whole text.
std::string LogExcerpt(std::string_view text,
                       std::size_t max_bytes = kMaxLogTextBytes);

}  // namespace gateway::data
