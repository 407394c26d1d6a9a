/*
 * Reads the restaurant's floors into a process-wide list. The constructor loads them at once, and
 * an empty result is replaced by the one default floor "01" "餐厅".
 */
#include "gateway/data/dept_list.h"

#include <exception>
#include <memory>

#include "gateway/data/base_table.h"

namespace gateway::data {
namespace {

constexpr std::string_view kDeptTable = "txt\\楼层表.TXT";

}  // namespace

// The list is never seen unloaded.
TDeptList::TDeptList() { Reload(); }

int TDeptList::IndexOfCode(std::string_view code) const {
  for (int i = 0; i < Count(); ++i) {
    if (Items(i).Code == code) return i;
  }
  return -1;
}

void TDeptList::Reload() {
  Clear();
  try {
    for (const auto& line : ReadBaseTable(kDeptTable)) {
      auto floor = std::make_unique<TDept>();
      floor->Code = TableField(line, 1, 2);
      floor->Name = TableField(line, 3, 12);
      Add(std::move(floor));
    }
  } catch (const std::exception&) {
    // The floors read so far stay.
  }
  // Also covers a read that threw before the first line, so the list never ends empty.
  if (Count() == 0) {
    auto floor = std::make_unique<TDept>();
    floor->Code = "01";
    floor->Name = "餐厅";
    Add(std::move(floor));
  }
}

std::int32_t TDeptList::TablesAge() {
  return gateway::data::TablesAge({kDeptTable});
}

// A function-local static, built and loaded on the first call.
TDeptList& GetDeptList() {
  static TDeptList list;
  return list;
}

}  // namespace gateway::data
