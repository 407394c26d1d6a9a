// Run logs: text lines appended to files that change by day or by month, each
// line the time followed by the text. Lines go to disk as GBK with CR LF.
// Every function and writer may be used from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/clock.h"
#include "platform/text/gbk_text.h"

namespace platform::files {

// The size a log file may reach in this process (0, the default: no cap).
// A line that would take a file past it first moves the file aside to the
// same name followed by ".1" (replacing an older one), and starts it anew.
void SetLogFileSizeCap(std::uintmax_t bytes);

// Appends `line` (UTF-8, converted to GBK; characters GBK lacks become '?')
// and CR LF to `file` in one write, creating the file and its folders; the
// size cap above applies. Throws core::IoError naming the file.
void AppendLine(const std::filesystem::path& file, std::string_view line);
// As above for a line that is GBK bytes already (a gate file dumped to a log).
void AppendLine(const std::filesystem::path& file, const text::GbkText& line);
// As above for a log written line after line: the file's name is looked at
// once a second at most (by the steady time of `clock`), so a file removed or
// moved away meanwhile is started again at its name within that second.
void AppendLine(const std::filesystem::path& file, const text::GbkText& line,
                const core::Clock& clock);

// A log whose file name carries the day or the month:
//   folder / (prefix + date + suffix), date "yyyymmdd" or "yyyymm" of the
// local time, e.g. log/KESTRIM20240105.log. Each line is the local time in
// `time_format` (strftime form, with "%L" for milliseconds) followed by the
// text.
class LogWriter {
 public:
  enum class Period { kDay, kMonth };

  // `clock` must outlive the writer.
  LogWriter(std::filesystem::path folder, std::string prefix,
            std::string suffix, Period period,
            std::string time_format = "%Y-%m-%d %H:%M:%S ",
            const core::Clock& clock = core::SystemClock::Instance());

  // Appends the time and `text`. A log that cannot be written must not stop
  // the program: returns false then, and true when the line was written. The
  // file's name is looked at once a second at most (by the clock's steady
  // time): a file removed or moved away meanwhile is started again at its
  // name within that second.
  bool Write(std::string_view text) const;
  bool Write(const text::GbkText& text) const;
  // Several lines of one time in one append, each as Write would write it.
  bool WriteLines(const std::vector<std::string>& lines) const;

  // The file that a line written at `when` goes to.
  std::filesystem::path FileFor(
      std::chrono::system_clock::time_point when) const;

 private:
  std::string TimeText(std::chrono::system_clock::time_point when) const;

  std::filesystem::path folder_;
  std::string prefix_;
  std::string suffix_;
  Period period_;
  std::string time_format_;
  const core::Clock& clock_;
};

}  // namespace platform::files
