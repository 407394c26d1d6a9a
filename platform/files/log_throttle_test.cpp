#include "platform/files/log_throttle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::files {
namespace {

using namespace std::chrono_literals;

class StepClock final : public core::Clock {
 public:
  std::chrono::system_clock::time_point Now() const override {
    return std::chrono::system_clock::time_point() + (steady_ - start_);
  }
  std::chrono::steady_clock::time_point Steady() const override {
    return steady_;
  }
  void Advance(std::chrono::milliseconds by) { steady_ += by; }

 private:
  std::chrono::steady_clock::time_point start_ =
      std::chrono::steady_clock::time_point() + 1h;
  std::chrono::steady_clock::time_point steady_ = start_;
};

// What the log gets of `texts` while its writes fail as `ok` says.
std::vector<std::string> Lines(LogThrottle& throttle,
                               const std::vector<std::string>& texts, bool ok) {
  std::vector<std::string> lines;
  for (const std::string& text : texts) {
    std::size_t held = 0;
    if (!throttle.Admit(text, held)) continue;
    lines.push_back(held > 0 ? text + HeldBackNote(held) : text);
    for (const LogThrottle::HeldBack& report : throttle.Written(ok)) {
      lines.push_back(report.sample + HeldBackNote(report.count));
    }
  }
  return lines;
}

TEST(LogThrottleTest, AWritableLogGetsEveryLine) {
  StepClock clock;
  LogThrottle throttle(60s, 2s, clock);
  const std::vector<std::string> texts = {"a 1", "a 2", "a 3"};
  EXPECT_EQ(Lines(throttle, texts, true), texts);
}

TEST(LogThrottleTest, WhileWritesFailOneLineOfAKindGoesPerInterval) {
  StepClock clock;
  LogThrottle throttle(60s, 2s, clock);
  // The first failure starts it; the next line of each kind still goes.
  EXPECT_EQ(
      Lines(throttle,
            {"重试 1 秒", "重试 2 秒", "重试 4 秒", "账单 A001 失败",
             "账单 A002 失败"},
            false),
      (std::vector<std::string>{"重试 1 秒", "重试 2 秒", "账单 A001 失败"}));
  // A line every few seconds in all, by which the log sees it works again.
  clock.Advance(3s);
  EXPECT_EQ(Lines(throttle, {"重试 8 秒", "重试 16 秒"}, false),
            (std::vector<std::string>{
                "重试 8 秒 (另有 1 条同类日志未写 / 1 more like it held "
                "back)"}));
  clock.Advance(61s);
  EXPECT_EQ(Lines(throttle, {"重试 30 秒"}, false),
            (std::vector<std::string>{
                "重试 30 秒 (另有 1 条同类日志未写 / 1 more like it held "
                "back)"}));
  // Written again: the counts still held come out, and every line goes.
  EXPECT_EQ(Lines(throttle, {"已恢复", "重试 30 秒"}, true),
            (std::vector<std::string>{
                "已恢复",
                "账单 A002 失败 (另有 1 条同类日志未写 / 1 more like it held "
                "back)",
                "重试 30 秒"}));
  EXPECT_EQ(Lines(throttle, {"账单 A003 失败"}, true),
            (std::vector<std::string>{"账单 A003 失败"}));
}

}  // namespace
}  // namespace platform::files
