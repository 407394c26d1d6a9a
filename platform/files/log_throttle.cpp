/*
 * Admit and Written share one mutex-guarded state: a failed write sets failing_, which turns
 * throttling on. While it is on, a line goes out if its kind is new, its kind last went out at
 * least interval ago, or no line at all went out within probe; the first success after failures
 * turns it off and returns the kinds still counting.
 */
#include "platform/files/log_throttle.h"

namespace platform::files {
namespace {

// The part of a line that names its kind.
constexpr std::size_t kKindBytes = 60;

std::string_view FirstLine(std::string_view text) {
  return text.substr(0, text.find_first_of("\r\n"));
}

// Digits are dropped and at most 60 bytes kept: "retry 3 of ticket 2401" and "retry 4 of ticket
// 2402" both give "retry  of ticket ".
std::string KindOf(std::string_view text) {
  std::string kind;
  for (const char c : FirstLine(text)) {
    if (kind.size() >= kKindBytes) break;
    if (c < '0' || c > '9') kind += c;
  }
  return kind;
}

}  // namespace

std::string HeldBackNote(std::size_t count) {
  return " (另有 " + std::to_string(count) + " 条同类日志未写 / " +
         std::to_string(count) + " more like it held back)";
}

LogThrottle::LogThrottle(std::chrono::milliseconds interval,
                         std::chrono::milliseconds probe,
                         const core::Clock& clock)
    : interval_(interval), probe_(probe), clock_(clock) {}

bool LogThrottle::Admit(std::string_view text, std::size_t& held) {
  const std::lock_guard lock(mutex_);
  held = 0;
  // While writes succeed no kind is recorded, so kinds_ stays empty.
  if (!failing_) return true;
  const auto now = clock_.Steady();
  auto [found, added] = kinds_.try_emplace(KindOf(text));
  Kind& kind = found->second;
  // With interval 60 s and probe 2 s, a kind that went out at t=0 is held at t=1 but goes out at
  // t=3, since nothing went out for 3 s.
  if (!added && now - kind.let_through < interval_ &&
      now - last_let_through_ < probe_) {
    ++kind.held;
    kind.sample.assign(FirstLine(text));
    return false;
  }
  kind.let_through = now;
  last_let_through_ = now;
  held = kind.held;
  // The count leaves with this line and starts over.
  kind.held = 0;
  kind.sample.clear();
  return true;
}

std::vector<LogThrottle::HeldBack> LogThrottle::Written(bool ok) {
  const std::lock_guard lock(mutex_);
  std::vector<HeldBack> reports;
  if (!ok) {
    failing_ = true;
    return reports;
  }
  if (!failing_) return reports;
  failing_ = false;
  for (const auto& [name, kind] : kinds_) {
    if (kind.held > 0) reports.push_back({kind.sample, kind.held});
  }
  // Cleared so the next failure starts every kind afresh; reports come in the map's key order.
  kinds_.clear();
  return reports;
}

}  // namespace platform::files
