/*
 * Builds the set-meal list in two passes over two fixed-width tables. The first pass finds each
 * set's menu dish, by set number and then by name, marks it by kind, and records (set number, PID)
 * in set_map_; a set whose name matches no found dish is appended to the menu unmapped. The second
 * pass keeps only the content lines of mapped sets. Lines that share a set and a group fold into
 * the group's first item as alternatives. Read expects an empty map and list; Reload clears both
 * first.
 */
#include "gateway/data/set_meals.h"

#include <exception>
#include <memory>

#include "gateway/data/base_table.h"

namespace gateway::data {
namespace {

using platform::text::GbkText;

constexpr std::string_view kSetTable = "txt\\菜品套餐表.TXT";
constexpr std::string_view kContentTable = "txt\\菜品套餐内容表.TXT";

// The dish of a set line: by key, else by name; -1 when none.
int FindSetDish(const TMenuList& menu, const std::string& set_no,
                const std::string& name) {
  // Key lookup comes first; the name lookup passes an empty unit.
  const int index = menu.IndexOfKey(set_no);
  return index >= 0 ? index : menu.IndexOfNameUnit(name, "");
}

// Kind "S" marks the dish in stock; "X" clears the price and makes it custom; "M" makes it custom.
// Any other kind only sets IsSet and Category4.
void MarkSetDish(TProduct& dish, const std::string& kind) {
  dish.IsSet = true;
  dish.Category4 = kind;
  if (kind == "S") dish.InStock = true;
  if (kind == "X") {
    dish.SetPrice({});
    dish.Custom = true;
  }
  if (kind == "M") dish.Custom = true;
}

std::string EntryOf(const TSetItem& item) {
  return item.DishCode + "," + item.Qty + "," + item.Unit + "," + item.Price +
         "," + item.Extra1 + "," + item.Flag + ";";
}

}  // namespace

TSetMeals::TSetMeals(TMenuList& menu) { Read(menu); }

void TSetMeals::Reload(TMenuList& menu) {
  set_map_.clear();
  Clear();
  Read(menu);
}

void TSetMeals::Read(TMenuList& menu) {
  try {
    for (const GbkText& line : ReadBaseTable(kSetTable)) {
      const std::string set_no = TableField(line, 1, 2);
      const std::string name = TableField(line, 3, 22);
      const std::string kind = TableField(line, 23, 24);
      const int index = FindSetDish(menu, set_no, name);
      // A dish found by key whose name differs also takes the append branch. An appended dish gets
      // PID and GdsCode equal to the set number, which lets the key lookup find it on the next
      // Reload.
      if (index < 0 || menu.Items(index).Name1 != name) {
        if (name.empty()) continue;
        TProduct& dish = menu.AddNew();
        dish.PID = dish.GdsCode = set_no;
        dish.Name1 = name;
        dish.PriceFlag = "G";
        dish.VariantPrice = true;
        MarkSetDish(dish, kind);
      } else {
        TProduct& dish = menu.Items(index);
        set_map_.emplace_back(set_no, dish.PID);
        MarkSetDish(dish, kind);
      }
    }
  } catch (const std::exception&) {
    // The sets read so far stay.
  }
  try {
    for (const GbkText& line : ReadBaseTable(kContentTable)) {
      auto item = std::make_unique<TSetItem>();
      item->SetNo = TableField(line, 1, 2);
      const std::string* set_pid = nullptr;
      // The first mapping for the set number wins. An unmapped set drops the line before its other
      // fields are parsed.
      for (const auto& [number, pid] : set_map_) {
        if (number == item->SetNo) {
          set_pid = &pid;
          break;
        }
      }
      if (set_pid == nullptr) continue;
      item->DishCode = TableField(line, 3, 7);
      item->Qty = TableField(line, 8, 16);
      item->Price = TableField(line, 17, 25);
      item->Unit = TableField(line, 26, 29);
      item->Flag = TableField(line, 30, 30);
      item->Group = TableField(line, 31, 32);
      item->GroupQty = TableField(line, 33, 36);
      item->Extra1 = TableField(line, 37, 45);
      // The default is applied before EntryOf reads it, so an alternative carries "0" rather than
      // an empty field.
      if (item->Extra1.empty()) item->Extra1 = "0";
      item->Extra2 = TableField(line, 46, 49);
      item->ItemName = TableField(line, 50, 69);
      item->SetPID = *set_pid;
      if (item->Unit.empty()) {
        const int dish = menu.IndexOfKey(item->DishCode);
        // An empty unit takes the menu dish's Units; a dish missing from the menu falls back to
        // the fixed default unit.
        item->Unit = dish >= 0 ? menu.Items(dish).Units : "份";
      }
      TSetItem* group = nullptr;
      // This searches the items already added for one with the same set and group. It is linear
      // over the whole list for each line.
      for (int i = 0; i < Count() && group == nullptr; ++i) {
        TSetItem& other = Items(i);
        if (other.SetNo == item->SetNo && other.Group == item->Group)
          group = &other;
      }
      if (group == nullptr) {
        // Count() is taken before Add, so an ungrouped item is named by its own index. For
        // example, the second item added gets group "1", and later ungrouped lines therefore form
        // their own groups.
        if (item->Group.empty()) item->Group = std::to_string(Count());
        Add(std::move(item));
        continue;
      }
      // A further dish of the group: an alternative.
      if (group->Choices.empty()) {
        // On the first alternative, the group's own entry is written first and its Qty becomes the
        // group quantity, or "1" when that column is empty.
        group->Choices = EntryOf(*group);
        group->Qty = group->GroupQty.empty() ? "1" : group->GroupQty;
      }
      group->Choices += EntryOf(*item);
    }
  } catch (const std::exception&) {
    // The items read so far stay.
  }
}

std::string TSetMeals::SetNoOfDish(std::string_view pid) const {
  for (const auto& [number, dish] : set_map_) {
    if (dish == pid) return number;
  }
  return "";
}

// The cursor is shared by all sets and only moves forward. For items (01,g01), (02,g01), (01,g02),
// calling with "01" twice yields g01 and then g02 and leaves the cursor at 3. A later "02" without
// a reset finds nothing.
std::string TSetMeals::NextItemGroup(std::string_view set_no,
                                     std::string_view /*dish_code*/) {
  if (set_no.empty()) {
    cursor_ = 0;
    return "";
  }
  for (int i = cursor_; i < Count(); ++i) {
    if (Items(i).SetNo == set_no) {
      cursor_ = i + 1;
      return Items(i).Group;
    }
  }
  return "";
}

// This passes both table paths to the free TablesAge, which gives the newest write time of the
// two.
std::int32_t TSetMeals::TablesAge() {
  return gateway::data::TablesAge({kSetTable, kContentTable});
}

// The function-local static is built on first call, with the default argument reading against
// MenuList(). The language makes that first construction happen once even under concurrent calls.
TSetMeals& GetSetMeals() {
  static TSetMeals meals;
  return meals;
}

}  // namespace gateway::data
