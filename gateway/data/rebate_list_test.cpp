/*
 * Checks that TRebateList reads the discount-template table written in fixed columns. It also
 * checks that CurrentRebate returns the first window holding a fixed clock's local time, with both
 * ends counted, and that a window crossing midnight matches neither before nor after midnight.
 */
#include "gateway/data/rebate_list.h"

#include <gtest/gtest.h>
#include <time.h>

#include "gateway/data/table_file_fake.h"
#include "gateway/data/temp_app_dir_fake.h"

namespace gateway::data {
namespace {

class ClockAt final : public platform::core::Clock {
 public:
  // Builds the given local hour and minute on one fixed day; tm_isdst -1 lets mktime pick daylight
  // saving, so the hour reads back as given.
  ClockAt(int hour, int minute) {
    tm local{};
    local.tm_year = 124;
    local.tm_mon = 4;
    local.tm_mday = 6;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_isdst = -1;
    now_ = std::chrono::system_clock::from_time_t(mktime(&local));
  }
  std::chrono::system_clock::time_point Now() const override { return now_; }
  std::chrono::steady_clock::time_point Steady() const override { return {}; }

 private:
  std::chrono::system_clock::time_point now_;
};

TEST(TRebateListTest, CurrentRebateIsTheFirstWindowHoldingTheTime) {
  TempAppDir dir;
  auto line = [](const char* code, const char* name, const char* start,
                 const char* end) {
    // The column starts follow the table layout: code at 1, name at 5, start at 25, end at 34.
    return GbkLine({{1, code}, {5, name}, {25, start}, {34, end}});
  };
  WriteGbkTable("txt\\折扣模板.TXT",
                {line("L01", "午市八折", "11:00", "14:00"),
                 line("D01", "晚市九折", "17:00", "21:00"),
                 line("N01", "夜宵", "22:00", "02:00")});  // past midnight
  TRebateList list;
  list.Reload();
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Items(0).Name, "午市八折");
  struct Case {
    int hour, minute;
    const char* want;
  };
  // 23:00 and 01:00 lie inside the 22:00-02:00 window yet expect empty: byte-wise "23:00" is above
  // "02:00" and "01:00" is below "22:00".
  const Case cases[] = {
      {12, 30, "L01"}, {15, 0, ""},     {14, 0, "L01"},  // the end counts
      {11, 0, "L01"},  {17, 30, "D01"}, {23, 0, ""},    {1, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hour * 100 + c.minute);
    EXPECT_EQ(list.CurrentRebate(ClockAt(c.hour, c.minute)), c.want);
  }
}

}  // namespace
}  // namespace gateway::data
