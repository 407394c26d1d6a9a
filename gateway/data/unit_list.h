// The extra units of dishes with their prices, "txt\多单位.TXT" (dish 1-5,
// unit 6-13, price 14-22, unit code 23-34). Texts are UTF-8; the price stays
// the table's text. One process-wide instance (GetUnitList); no lock (request
// lock or main thread).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "gateway/data/object_list.h"

namespace gateway::data {

struct TUnit {
  std::string Dish;  // dish code (the unit code when the column is empty)
  std::string Unit;
  std::string Price;
  std::string UnitCode;
};

class TUnitList : public TObjectList<TUnit> {
 public:
  // Reads the table.
  TUnitList();
  // Clears the list and reads the table (every line is an item). Never
  // throws.
  void Reload();
  // The UnitCode of the first item with that dish and unit and a non-empty
  // UnitCode; `dish` itself when there is none.
  std::string UnitCode(std::string_view dish, std::string_view unit) const;
  // The Price of the first item with that dish and unit; "-1" when none.
  std::string UnitPrice(std::string_view dish, std::string_view unit) const;
  // The last-write time of the table.
  static std::int32_t TablesAge();
};

// The process-wide list, created and loaded on first use.
TUnitList& GetUnitList();

}  // namespace gateway::data
