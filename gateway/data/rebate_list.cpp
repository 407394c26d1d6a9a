/*
 * Holds the discount templates read from the fixed-width table 折扣模板.TXT and picks the one whose
 * time window holds the current local time. GetRebateList gives the one shared list, empty until
 * Reload fills it.
 */
#include "gateway/data/rebate_list.h"

#include <time.h>

#include <chrono>
#include <exception>
#include <memory>

#include "gateway/data/base_table.h"

namespace gateway::data {
namespace {

constexpr std::string_view kRebateTable = "txt\\折扣模板.TXT";

std::string HourMinute(std::chrono::system_clock::time_point now) {
  const time_t seconds = std::chrono::system_clock::to_time_t(now);
  tm local{};
  localtime_r(&seconds, &local);
  char text[8];
  // HH:MM with leading zeros takes 5 bytes plus the NUL, and compares as text in time order, which
  // CurrentRebate relies on.
  strftime(text, sizeof text, "%H:%M", &local);
  return text;
}

}  // namespace

int TRebateList::IndexOfCode(std::string_view code) const {
  for (int i = 0; i < Count(); ++i) {
    if (Items(i).Code == code) return i;
  }
  return -1;
}

void TRebateList::Reload() {
  Clear();
  try {
    for (const auto& line : ReadBaseTable(kRebateTable)) {
      auto rebate = std::make_unique<TRebate>();
      rebate->Code = TableField(line, 1, 4);
      rebate->Name = TableField(line, 5, 24);
      rebate->StartTime = TableField(line, 25, 33);
      rebate->EndTime = TableField(line, 34, 42);
      Add(std::move(rebate));
    }
  } catch (const std::exception&) {
    // The templates read so far stay.
  }
}

std::string TRebateList::CurrentRebate(
    const platform::core::Clock& clock) const {
  const std::string now = HourMinute(clock.Now());
  for (int i = 0; i < Count(); ++i) {
    const TRebate& rebate = Items(i);
    // Both ends are inclusive and the first match in list order wins; a window whose StartTime
    // sorts after its EndTime matches no time.
    if (rebate.StartTime <= now && now <= rebate.EndTime) return rebate.Code;
  }
  return "";
}

TRebateList& GetRebateList() {
  static TRebateList list;
  return list;
}

}  // namespace gateway::data
