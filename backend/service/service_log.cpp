#include "backend/service/service_log.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "backend/service/run_list.h"
#include "platform/files/app_dir.h"
#include "platform/files/day_logs.h"
#include "platform/text/split.h"

namespace backend {

namespace {

constexpr const char* kTimeFormat = "%Y-%m-%d %H:%M:%S";

std::string LocalText(std::chrono::system_clock::time_point when,
                      const char* format) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[64];
  const std::size_t length = std::strftime(text, sizeof text, format, &local);
  return std::string(text, length);
}

std::filesystem::path LogFolder(const std::filesystem::path& app_dir) {
  auto folder = platform::files::ResolvePath(app_dir, "log");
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
      throttle_(std::chrono::seconds(60), std::chrono::seconds(2), clock) {}

void ServiceLog::Emit(std::string_view text) {
  std::size_t held = 0;
  if (!throttle_.Admit(text, held)) return;
  const std::string line =
      held > 0 ? std::string(text) + platform::files::HeldBackNote(held)
               : std::string(text);
  Show(line);
  Reported(writer_.Write(line));
}

void ServiceLog::Show(std::string_view line) {
  const std::string time = LocalText(clock_.Now(), kTimeFormat);
  std::fprintf(stderr, "QvHandSet %s %.*s\n", time.c_str(),
               static_cast<int>(line.size()), line.data());
}

void ServiceLog::Reported(bool written) {
  for (const auto& report : throttle_.Written(written)) {
    const std::string line =
        report.sample + platform::files::HeldBackNote(report.count);
    Show(line);
    writer_.Write(line);
  }
}

void ServiceLog::RunRow(const backend::RunRow& row) {
  Emit("[" + row.source + "] " + row.text);
}

// All lines of one entry go out in one write to each place.
void ServiceLog::Request(std::string_view entry) {
  std::size_t held = 0;
  if (!throttle_.Admit(entry, held)) return;
  const std::string time = LocalText(clock_.Now(), kTimeFormat);
  std::vector<std::string> lines;
  std::string shown;
  for (std::string line : platform::text::SplitStr(std::string(entry), '\n')) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back("请求: " + line);
    shown += "QvHandSet " + time + " " + lines.back() + "\n";
  }
  if (held > 0) {
    lines.push_back("请求:" + platform::files::HeldBackNote(held));
    shown += "QvHandSet " + time + " " + lines.back() + "\n";
  }
  std::fwrite(shown.data(), 1, shown.size(), stderr);
  Reported(writer_.WriteLines(lines));
}

void ServiceLog::Line(std::string_view text) { Emit(text); }

void ServiceLog::Tidy() {
  const auto now = clock_.Now();
  const std::string day = LocalText(now, "%Y%m%d");
  if (day == tidied_day_) return;
  tidied_day_ = day;
  platform::files::RemoveOldDayLogs(folder_, kDayLogPrefix, kDayLogSuffix,
                                    keep_days_, now);
}

}  // namespace backend
