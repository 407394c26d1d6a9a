#include "platform/files/log_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/core/error.h"
#include "platform/text/cp936.h"

namespace platform::files {
namespace {

namespace fs = std::filesystem;

std::mutex& AppendLock() {
  static std::mutex lock;
  return lock;
}

std::atomic<std::uintmax_t> size_cap{0};

// Log files stay open between lines. A line's name is looked at before it is
// written, so a file that was removed, rolled over or replaced (by this
// process or another) is opened anew at its name; the lines of a LogWriter
// look at most once a second (kNameCheck, by the writer's clock), so that a
// line costs one write. The size toward the cap is counted from the last look
// plus what this process wrote since.
struct OpenLog {
  fs::path file;
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
  std::optional<std::chrono::steady_clock::time_point> checked;
  std::uintmax_t size = 0;
};

constexpr std::size_t kOpenLogs = 8;
constexpr auto kNameCheck = std::chrono::seconds(1);

// Guarded by AppendLock(); most recently used first.
std::vector<OpenLog>& OpenLogs() {
  static std::vector<OpenLog> logs;
  return logs;
}

void CloseLog(std::vector<OpenLog>& logs, std::size_t index) {
  ::close(logs[index].fd);
  logs.erase(logs.begin() + static_cast<std::ptrdiff_t>(index));
}

[[noreturn]] void ThrowAppend(const fs::path& file, int error) {
  throw core::IoError("cannot append to " + file.string() + ": " +
                      std::strerror(error));
}

// The open log of `file`, opened (with its folders) when needed; first in
// OpenLogs() on return. `now`: the time of a LogWriter's line, which looks at
// the name only when the last look is a second old.
OpenLog& LogFor(const fs::path& file, std::size_t adding,
                std::optional<std::chrono::steady_clock::time_point> now) {
  std::vector<OpenLog>& logs = OpenLogs();
  std::size_t index = 0;
  while (index < logs.size() && logs[index].file != file) ++index;
  const std::uintmax_t cap = size_cap.load();
  if (index < logs.size()) {
    if (index != 0)
      std::rotate(logs.begin(), logs.begin() + index, logs.begin() + index + 1);
    index = 0;
    const OpenLog& open = logs.front();
    if (now && open.checked && *now >= *open.checked &&
        *now - *open.checked < kNameCheck &&
        (cap == 0 || open.size + adding <= cap)) {
      return logs.front();
    }
  }
  struct stat named {};
  const bool exists = ::stat(file.c_str(), &named) == 0;
  if (exists && cap != 0 && named.st_size > 0 &&
      static_cast<std::uintmax_t>(named.st_size) + adding > cap) {
    // With a cap, a file that the line would take past it goes aside first.
    fs::path old = file;
    old += ".1";
    std::error_code ignored;
    fs::rename(file, old, ignored);  // on failure the file just grows on
  } else if (index < logs.size() && exists &&
             named.st_dev == logs[index].device &&
             named.st_ino == logs[index].inode) {
    logs.front().checked = now;
    logs.front().size = static_cast<std::uintmax_t>(named.st_size);
    return logs.front();
  }
  if (index < logs.size()) CloseLog(logs, index);
  int fd =
      ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0 && errno == ENOENT && file.has_parent_path()) {
    std::error_code ignored;
    fs::create_directories(file.parent_path(), ignored);
    fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  }
  if (fd < 0) ThrowAppend(file, errno);
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) {
    const int error = errno;
    ::close(fd);
    ThrowAppend(file, error);
  }
  if (logs.size() >= kOpenLogs) CloseLog(logs, logs.size() - 1);
  logs.insert(logs.begin(),
              OpenLog{file, fd, opened.st_dev, opened.st_ino, now,
                      static_cast<std::uintmax_t>(opened.st_size)});
  return logs.front();
}

void AppendBytes(
    const fs::path& file, std::string bytes,
    std::optional<std::chrono::steady_clock::time_point> now = std::nullopt) {
  bytes += "\r\n";
  std::lock_guard<std::mutex> guard(AppendLock());
  OpenLog& log = LogFor(file, bytes.size(), now);
  // One write for the whole line, so lines of other processes never interleave
  // inside it.
  const char* next = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(log.fd, next, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      const int saved = errno;
      CloseLog(OpenLogs(), 0);
      ThrowAppend(file, saved);
    }
    next += written;
    left -= static_cast<std::size_t>(written);
    log.size += static_cast<std::uintmax_t>(written);
  }
}

std::tm LocalTime(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  return local;
}

std::string Strftime(const std::string& format, const std::tm& local) {
  if (format.empty()) return "";
  char buffer[256];
  const std::size_t length =
      std::strftime(buffer, sizeof buffer, format.c_str(), &local);
  return std::string(buffer, length);
}

}  // namespace

void SetLogFileSizeCap(std::uintmax_t bytes) { size_cap = bytes; }

void AppendLine(const fs::path& file, std::string_view line) {
  AppendBytes(file, text::ToGbk(line).bytes());
}

void AppendLine(const fs::path& file, const text::GbkText& line) {
  AppendBytes(file, line.bytes());
}

void AppendLine(const fs::path& file, const text::GbkText& line,
                const core::Clock& clock) {
  AppendBytes(file, line.bytes(), clock.Steady());
}

LogWriter::LogWriter(fs::path folder, std::string prefix, std::string suffix,
                     Period period, std::string time_format,
                     const core::Clock& clock)
    : folder_(std::move(folder)),
      prefix_(std::move(prefix)),
      suffix_(std::move(suffix)),
      period_(period),
      time_format_(std::move(time_format)),
      clock_(clock) {}

fs::path LogWriter::FileFor(std::chrono::system_clock::time_point when) const {
  const std::tm local = LocalTime(when);
  const std::string date =
      Strftime(period_ == Period::kDay ? "%Y%m%d" : "%Y%m", local);
  return folder_ / (prefix_ + date + suffix_);
}

std::string LogWriter::TimeText(
    std::chrono::system_clock::time_point when) const {
  const std::tm local = LocalTime(when);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                          when.time_since_epoch())
                          .count() %
                      1000;
  char millis_text[4];
  std::snprintf(millis_text, sizeof millis_text, "%03d",
                static_cast<int>(millis < 0 ? millis + 1000 : millis));
  // "%L" is ours (milliseconds); everything else is strftime's.
  std::string format;
  for (std::size_t i = 0; i < time_format_.size(); ++i) {
    if (time_format_[i] == '%' && i + 1 < time_format_.size()) {
      if (time_format_[i + 1] == 'L') {
        format += millis_text;
      } else {
        format += time_format_.substr(i, 2);
      }
      ++i;
    } else {
      format += time_format_[i];
    }
  }
  return Strftime(format, local);
}

bool LogWriter::Write(std::string_view text) const {
  return Write(text::ToGbk(text));
}

bool LogWriter::Write(const text::GbkText& text) const {
  try {
    const auto now = clock_.Now();
    AppendBytes(FileFor(now), (text::ToGbk(TimeText(now)) + text).bytes(),
                clock_.Steady());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool LogWriter::WriteLines(const std::vector<std::string>& lines) const {
  if (lines.empty()) return true;
  try {
    const auto now = clock_.Now();
    const std::string time = text::ToGbk(TimeText(now)).bytes();
    std::string bytes;
    for (const std::string& line : lines) {
      if (!bytes.empty()) bytes += "\r\n";
      bytes += time;
      bytes += text::ToGbk(line).bytes();
    }
    AppendBytes(FileFor(now), std::move(bytes), clock_.Steady());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace platform::files
