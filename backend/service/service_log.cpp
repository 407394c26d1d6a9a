/*
 * Sends each log line to standard error and to the day log through LogWriter, once a LogThrottle
 * has let it through. Emit and Request stamp the local time and hand their lines to Out. Out
 * gathers them while the calling thread holds the log and writes them at once otherwise. When a
 * Hold ends, what was gathered goes out in one write. Each write reports its outcome to the
 * throttle, and Reported writes any held-back counts the throttle releases. Tidy removes old day
 * logs through DayLogKeeper.
 */
#include "backend/service/service_log.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "backend/service/run_list.h"
#include "backoffice/common/host/run_log.h"
#include "platform/files/app_dir.h"
#include "platform/text/split.h"

namespace backend {

namespace {

constexpr const char* kTimeFormat = "%Y-%m-%d %H:%M:%S";

// A line of the log as standard error shows it.
std::string Shown(const std::string& time, std::string_view line) {
  return "QvHandSet " + time + " " + std::string(line) + "\n";
}

std::filesystem::path LogFolder(const std::filesystem::path& app_dir) {
  auto folder = platform::files::ResolvePath(app_dir, "log");
  // When ResolvePath finds no matching folder, "log" under app_dir is used as named.
  return folder ? folder.value() : app_dir / "log";
}

}  // namespace

ServiceLog::ServiceLog(const std::filesystem::path& app_dir,
                       const platform::core::Clock& clock)
    : clock_(clock),
      folder_(LogFolder(app_dir)),
      writer_(folder_, std::string(kDayLogPrefix), std::string(kDayLogSuffix),
              platform::files::LogWriter::Period::kDay,
              std::string(kTimeFormat) + " ", clock),
      throttle_(std::chrono::seconds(60), std::chrono::seconds(2), clock),
      keeper_(folder_, {std::string(kDayLogPrefix)},
              std::string(kDayLogSuffix)) {}

void ServiceLog::Out(std::string console, std::vector<std::string> lines) {
  // Only the thread stored in holder_ gathers. A default thread id matches no running thread, so
  // with no hold every call writes at once.
  if (holder_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
    held_console_ += console;
    for (std::string& line : lines) held_lines_.push_back(std::move(line));
    return;
  }
  Write(console, lines);
}

void ServiceLog::Write(const std::string& console,
                       const std::vector<std::string>& lines) {
  std::fwrite(console.data(), 1, console.size(), stderr);
  Reported(writer_.WriteLines(lines));
}

void ServiceLog::Emit(std::string_view text) {
  std::size_t held = 0;
  // held is the count of lines of this kind that the throttle kept back; it rides on the line that
  // now goes.
  if (!throttle_.Admit(text, held)) return;
  const std::string line =
      held > 0 ? std::string(text) + platform::files::HeldBackNote(held)
               : std::string(text);
  const std::string time =
      backoffice::common::LocalStamp(clock_.Now(), kTimeFormat);
  Out(Shown(time, line), {line});
}

void ServiceLog::Reported(bool written) {
  const auto reports = throttle_.Written(written);
  if (reports.empty()) return;
  const std::string time =
      backoffice::common::LocalStamp(clock_.Now(), kTimeFormat);
  std::vector<std::string> lines;
  std::string shown;
  for (const auto& report : reports) {
    lines.push_back(report.sample +
                    platform::files::HeldBackNote(report.count));
    shown += Shown(time, lines.back());
  }
  // Written as any lines are: the throttle has no reports left now, so this
  // goes no deeper; a failure starts it again.
  Write(shown, lines);
}

ServiceLog::Hold::Hold(ServiceLog& log) : log_(log) {
  log_.holder_.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

ServiceLog::Hold::~Hold() {
  // holder_ is cleared before the buffers are taken, so any later line from this thread is written
  // at once instead of being gathered into emptied buffers.
  log_.holder_.store(std::thread::id(), std::memory_order_relaxed);
  std::string console = std::exchange(log_.held_console_, {});
  std::vector<std::string> lines = std::exchange(log_.held_lines_, {});
  if (!lines.empty()) log_.Write(console, lines);
}

void ServiceLog::RunRow(const backend::RunRow& row) {
  Emit("[" + row.source + "] " + row.text);
}

// All lines of one entry go out in one write to each place.
void ServiceLog::Request(std::string_view entry) {
  std::size_t held = 0;
  if (!throttle_.Admit(entry, held)) return;
  const std::string time =
      backoffice::common::LocalStamp(clock_.Now(), kTimeFormat);
  std::vector<std::string> lines;
  std::string shown;
  for (std::string line : platform::text::SplitStr(std::string(entry), '\n')) {
    // Each line loses a trailing CR, so an entry with CR LF breaks yields clean lines before the
    // prefix is added.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back("请求: " + line);
    shown += Shown(time, lines.back());
  }
  // The held-back note goes as the entry's own last line.
  if (held > 0) {
    lines.push_back("请求:" + platform::files::HeldBackNote(held));
    shown += Shown(time, lines.back());
  }
  Out(std::move(shown), std::move(lines));
}

void ServiceLog::Line(std::string_view text) { Emit(text); }

// keep_days_ is atomic, because SetKeepDays may run on a thread other than the one calling Tidy.
void ServiceLog::Tidy() { keeper_.Tidy(keep_days_, clock_.Now()); }

}  // namespace backend
