// The set meals and their contents, "txt\菜品套餐表.TXT" (set number 1-2, name
// 3-22, kind 23-24) and "txt\菜品套餐内容表.TXT", which the back-end writes.
// Reading them marks the set dishes of the menu (and adds the missing ones).
// Texts are UTF-8; quantities and prices stay the tables' texts, as the
// handhelds get them. One process-wide instance (GetSetMeals); no lock
// (request lock or main thread).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gateway/data/menu_list.h"
#include "gateway/data/object_list.h"

namespace gateway::data {

// One choice group of a set meal: its first content line, and the further
// lines of the same group as alternatives.
struct TSetItem {
  std::string SetNo;
  std::string DishCode;
  std::string Qty;
  std::string Price;
  std::string Unit;
  std::string Flag;
  std::string Group;
  std::string GroupQty;
  std::string Extra1;  // "0" when the column is empty
  std::string Extra2;
  std::string ItemName;
  std::string SetPID;  // PID of the set's dish
  // The alternatives: "DishCode,Qty,Unit,Price,Extra1,Flag;" per dish, the
  // item's own first; empty for a group of one dish.
  std::string Choices;
};

class TSetMeals : public TObjectList<TSetItem> {
 public:
  // Reads both tables against `menu` (which must outlive the call only).
  explicit TSetMeals(TMenuList& menu = MenuList());

  // Clears the set map and the items and reads both tables again: each set
  // line marks its dish of `menu` as a set (a dish missing from the menu is
  // appended, and mapped at a later reading); content lines of mapped sets
  // become items. Never throws.
  void Reload(TMenuList& menu = MenuList());

  // The set number mapped to the dish `pid`; empty when none.
  std::string SetNoOfDish(std::string_view pid) const;
  // The Group of the next item of set `set_no` from the cursor on, moving the
  // cursor past it; empty (cursor kept) when there is none. An empty set
  // number resets the cursor and gives an empty text. The groups are handed
  // out in the table order of the set's items, whatever `dish_code` is.
  std::string NextItemGroup(std::string_view set_no,
                            std::string_view dish_code);

  // The set map: one (set number, dish PID) pair per set meal that is a dish
  // of the menu.
  const std::vector<std::pair<std::string, std::string>>& SetMap() const {
    return set_map_;
  }
  // The newest last-write time of the two set tables.
  static std::int32_t TablesAge();

 private:
  void Read(TMenuList& menu);

  std::vector<std::pair<std::string, std::string>> set_map_;
  int cursor_ = 0;
};

// The process-wide set meals, created (and read against MenuList) on first
// use.
TSetMeals& GetSetMeals();

}  // namespace gateway::data
