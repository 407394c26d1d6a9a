/*
 * Loads the dish-unit table into a TUnitList and answers lookups by dish and unit. Reload clears
 * the list, then cuts each line into its fixed columns. A line whose dish column is empty takes
 * its unit code as the dish. Both lookups scan in table order and take the first match.
 */
#include "gateway/data/unit_list.h"

#include <exception>
#include <memory>

#include "gateway/data/base_table.h"

namespace gateway::data {
namespace {

constexpr std::string_view kUnitTable = "txt\\多单位.TXT";

}  // namespace

TUnitList::TUnitList() { Reload(); }

void TUnitList::Reload() {
  Clear();
  // A read that fails midway keeps the units added so far, so Reload never throws.
  try {
    for (const auto& line : ReadBaseTable(kUnitTable)) {
      auto unit = std::make_unique<TUnit>();
      unit->UnitCode = TableField(line, 23, 34);
      unit->Dish = TableField(line, 1, 5);
      // A line with only unit "半份" and code "02109H" gets the dish "02109H".
      if (unit->Dish.empty()) unit->Dish = unit->UnitCode;
      unit->Unit = TableField(line, 6, 13);
      unit->Price = TableField(line, 14, 22);
      Add(std::move(unit));
    }
  } catch (const std::exception&) {
    // The units read so far stay.
  }
}

std::string TUnitList::UnitCode(std::string_view dish,
                                std::string_view unit) const {
  for (int i = 0; i < Count(); ++i) {
    const TUnit& item = Items(i);
    if (item.Dish == dish && item.Unit == unit && !item.UnitCode.empty())
      return item.UnitCode;
  }
  // With no matching unit code, the dish code itself serves as the code.
  return std::string(dish);
}

std::string TUnitList::UnitPrice(std::string_view dish,
                                 std::string_view unit) const {
  for (int i = 0; i < Count(); ++i) {
    const TUnit& item = Items(i);
    if (item.Dish == dish && item.Unit == unit) return item.Price;
  }
  // The price is kept as text, so "-1" marks a miss.
  return "-1";
}

std::int32_t TUnitList::TablesAge() {
  return gateway::data::TablesAge({kUnitTable});
}

TUnitList& GetUnitList() {
  static TUnitList list;
  return list;
}

}  // namespace gateway::data
