/*
 * Loads the process-wide cancel-reason list from two fixed-width tables, the reasons first and
 * then the notices, all as TCanb items. GetCanbList builds the list on first use, and the
 * constructor reads the tables at once. Reload starts each time from an empty list.
 */
#include "gateway/data/canb_list.h"

#include <exception>
#include <memory>

#include "gateway/data/base_table.h"
#include "platform/text/cp936.h"

namespace gateway::data {
namespace {

using platform::text::FromGbk;

constexpr std::string_view kReasonTable = "txt\\退菜理由表.TXT";
constexpr std::string_view kNoticeTable = "txt\\知会表.txt";

}  // namespace

TCanbList::TCanbList() { Reload(); }

// Linear scan with an exact match; codes are kept untrimmed, so "1 " and "1" differ.
int TCanbList::IndexOfCode(std::string_view code) const {
  for (int i = 0; i < Count(); ++i) {
    if (Items(i).Code == code) return i;
  }
  return -1;
}

void TCanbList::Reload() {
  Clear();
  try {
    for (const auto& line : ReadBaseTable(kReasonTable)) {
      auto reason = std::make_unique<TCanb>();
      reason->Code = FromGbk(TableFieldUntrimmed(line, 1, 2));
      reason->Name = TableField(line, 3, 22);
      reason->ReasonType = TableField(line, 23, 24);
      Add(std::move(reason));
    }
    for (const auto& line : ReadBaseTable(kNoticeTable)) {
      auto notice = std::make_unique<TCanb>();
      notice->Code = FromGbk(TableFieldUntrimmed(line, 4, 6));
      notice->Name = TableField(line, 7, 26);
      // The notice table has no type column; every notice gets type "03".
      notice->ReasonType = "03";
      Add(std::move(notice));
    }
  } catch (const std::exception&) {
    // The items read so far stay.
  }
}

// Only the reasons table's time counts, so a change to the notices alone leaves this value as it
// was.
std::int32_t TCanbList::TablesAge() {
  return gateway::data::TablesAge({kReasonTable});
}

TCanbList& GetCanbList() {
  static TCanbList list;
  return list;
}

}  // namespace gateway::data
