/*
 * Tests TSetMeals against fixture tables written into a temporary app folder. The fixture menu has
 * three set dishes followed by one ordinary dish. The tests cover kind marking, appending and
 * later mapping of a missing set, folding of groups into alternatives, and the cursor of
 * NextItemGroup.
 */
#include "gateway/data/set_meals.h"

#include <gtest/gtest.h>

#include "gateway/data/kouw_mgr.h"
#include "gateway/data/table_file_fake.h"
#include "gateway/data/temp_app_dir_fake.h"

namespace gateway::data {
namespace {

using platform::money::Money;

// This places id, name, a fixed price text, the unit twice and a "0" at the given columns of a
// menu-table line.
std::string DishLine(const char* id, const char* name, const char* unit) {
  return GbkLine({{1, id},
                  {8, name},
                  {28, "    88.00"},
                  {37, unit},
                  {41, unit},
                  {45, "0"}});
}

// The columns 1, 3 and 23 match where Read takes the set number, name and kind.
std::string SetLine(const char* set, const char* name, const char* kind) {
  return GbkLine({{1, set}, {3, name}, {23, kind}});
}

// A content line: set 1-2, dish 3-7, quantity 8-16, price 17-25, unit 26-29,
// flag 30, group 31-32, group quantity 33-36, extra 37-45.
std::string ContentLine(const char* set, const char* dish, const char* qty,
                        const char* price, const char* unit, const char* group,
                        const char* group_qty, const char* extra = "") {
  // The flag is always "1", so every alternative entry in these tests ends in ",1;".
  return GbkLine({{1, set},
                  {3, dish},
                  {8, qty},
                  {17, price},
                  {26, unit},
                  {30, "1"},
                  {31, group},
                  {33, group_qty},
                  {37, extra}});
}

class TSetMealsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GetKouwMgr().LoadFromFiles();
    // The order matters: menu indexes 0 to 2 are the three sets (05001 to 05003), and index 3 is
    // the ordinary dish 02101.
    WriteGbkTable("txt\\菜品表.TXT", {DishLine("05001", "双人套餐", "套"),
                                      DishLine("05002", "商务套餐", "套"),
                                      DishLine("05003", "自选套餐", "套"),
                                      DishLine("02101", "宫保鸡丁", "份")});
  }
  TempAppDir dir_;
};

TEST_F(TSetMealsTest, MarksTheSetDishesOfTheMenu) {
  WriteGbkTable("txt\\菜品套餐表.TXT",
                {SetLine("01", "双人套餐", "S"), SetLine("02", "商务套餐", "M"),
                 SetLine("03", "自选套餐", "X")});
  TMenuList menu;
  TSetMeals meals(menu);
  // Each set name equals a menu name, so all three sets are mapped and none is appended.
  ASSERT_EQ(meals.SetMap().size(), 3u);
  EXPECT_EQ(meals.SetNoOfDish("05002"), "02");
  EXPECT_EQ(meals.SetNoOfDish("02101"), "");
  const TProduct& fixed = menu.Items(0);
  // Kind S gives a dish that is in stock and not custom. Kind M gives a custom dish not in stock.
  // Kind X gives a custom dish with a zero price.
  EXPECT_TRUE(fixed.IsSet && fixed.InStock && !fixed.Custom);
  EXPECT_EQ(fixed.Category4, "S");
  const TProduct& choice = menu.Items(1);
  EXPECT_TRUE(choice.IsSet && choice.Custom && !choice.InStock);
  const TProduct& free = menu.Items(2);
  EXPECT_TRUE(free.Custom);
  EXPECT_EQ(free.Price(), Money());
  EXPECT_FALSE(menu.Items(3).IsSet);
}

TEST_F(TSetMealsTest, ASetMissingFromTheMenuIsAddedAndMappedNextTime) {
  // The bare "08" line has a set number but no name, so Read skips it instead of appending a
  // nameless dish.
  WriteGbkTable("txt\\菜品套餐表.TXT", {SetLine("07", "外卖套餐", "S"), "08"});
  WriteGbkTable("txt\\菜品套餐内容表.TXT",
                {ContentLine("07", "02101", "1", "38", "", "01", "")});
  TMenuList menu;
  const int before = menu.Count();
  TSetMeals meals(menu);
  ASSERT_EQ(menu.Count(), before + 1);  // the nameless set is skipped
  const TProduct& added = menu.Items(before);
  EXPECT_EQ(added.PID, "07");
  EXPECT_EQ(added.Name1, "外卖套餐");
  EXPECT_TRUE(added.VariantPrice && added.IsSet);
  // The appended dish is not put in set_map_, so the content line of set 07 is dropped in this
  // reading.
  EXPECT_EQ(meals.Count(), 0);  // not mapped in this reading
  // Reload now finds the appended dish by key 07 with a matching name, maps it, and does not
  // append it again.
  meals.Reload(menu);
  EXPECT_EQ(menu.Count(), before + 1);
  EXPECT_EQ(meals.SetNoOfDish("07"), "07");
  ASSERT_EQ(meals.Count(), 1);
  EXPECT_EQ(meals.Items(0).Unit, "份");  // the unit of dish 02101
}

TEST_F(TSetMealsTest, LinesOfOneGroupBecomeAlternatives) {
  WriteGbkTable("txt\\菜品套餐表.TXT", {SetLine("01", "双人套餐", "S"),
                                        SetLine("02", "商务套餐", "M")});
  WriteGbkTable(
      "txt\\菜品套餐内容表.TXT",
      {ContentLine("01", "02101", "1", "38", "", "01", "1"),
       ContentLine("01", "09999", "2", "1.5", "", "", ""),
       ContentLine("02", "02101", "1", "38", "份", "01", "1"),
       ContentLine("02", "02102", "1", "32", "份", "01", "", "5"),
       ContentLine("02", "04101", "1", "8", "瓶", "02", "2"),
       ContentLine("09", "02101", "1", "38", "份", "01", "1")});  // unknown
  TMenuList menu;
  TSetMeals meals(menu);
  // The four items are: set 01 group 01; set 01 with an empty group, renamed "1"; set 02 group 01
  // with one alternative; and set 02 group 02.
  ASSERT_EQ(meals.Count(), 4);
  const TSetItem& member = meals.Items(0);
  // SetPID is the PID of the menu dish the set was mapped to, not the set number.
  EXPECT_EQ(member.SetPID, "05001");
  EXPECT_EQ(member.Unit, "份");
  EXPECT_EQ(member.Extra1, "0");
  EXPECT_EQ(member.Choices, "");
  const TSetItem& unknown = meals.Items(1);
  EXPECT_EQ(unknown.Unit, "份");  // a dish the menu lacks
  EXPECT_EQ(unknown.Group, "1");  // its index in the list
  const TSetItem& group = meals.Items(2);
  // The group's own entry comes first. The second line's extra "5" replaces the default "0".
  EXPECT_EQ(group.Choices, "02101,1,份,38,0,1;02102,1,份,32,5,1;");
  // Qty is replaced by the group quantity only when alternatives exist. Item 3 has a single line,
  // so its Qty stays and GroupQty is only kept.
  EXPECT_EQ(group.Qty, "1");  // the group quantity
  EXPECT_EQ(meals.Items(3).Qty, "1");
  EXPECT_EQ(meals.Items(3).GroupQty, "2");
}

TEST_F(TSetMealsTest, NextItemGroupHandsOutTheGroupsInOrder) {
  WriteGbkTable("txt\\菜品套餐表.TXT", {SetLine("01", "双人套餐", "S"),
                                        SetLine("02", "商务套餐", "M")});
  WriteGbkTable("txt\\菜品套餐内容表.TXT",
                {ContentLine("01", "02101", "1", "38", "份", "01", ""),
                 ContentLine("02", "02101", "1", "38", "份", "01", ""),
                 ContentLine("01", "03101", "2", "1.5", "份", "02", "")});
  TMenuList menu;
  TSetMeals meals(menu);
  // An empty set number resets the cursor to 0. Set 01 then yields groups 01 and 02 at indexes 0
  // and 2, leaving the cursor at 3.
  EXPECT_EQ(meals.NextItemGroup("", "05001"), "");
  EXPECT_EQ(meals.NextItemGroup("01", "02101"), "01");
  EXPECT_EQ(meals.NextItemGroup("01", "03101"), "02");
  EXPECT_EQ(meals.NextItemGroup("01", "02101"), "");  // none left
  // After the reset, set 02 is found again at index 1.
  EXPECT_EQ(meals.NextItemGroup("", ""), "");         // reset
  EXPECT_EQ(meals.NextItemGroup("02", "02101"), "01");
}

}  // namespace
}  // namespace gateway::data
