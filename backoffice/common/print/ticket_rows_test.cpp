/*
 * Checks the pure functions of ticket_rows: the order ArrangeDishLines gives each BillType, its
 * merge of equal lines, the two ways SetMealMembersOf collects members, and the group keys and
 * names. Line builds every fixture and Ids reduces an arrangement to its IDs, so the ordering
 * expectations read as lists of entry numbers.
 */
#include "backoffice/common/print/ticket_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace backoffice::common {
namespace {

using platform::money::Money;

// ID and Dish_OrderID share `id`, so a member's ParentDish_OrderID names its set meal by entry
// number. The code doubles as the name and the price is 10 yuan, so fixtures differ only in what
// the call passes. The subtotal follows the amount: the merge test counts on amounts 1 and 2
// giving 10 and 20.
TicketDishLine Line(std::int64_t id, const char* dish, const char* item,
                    const char* type, Money amount = Money::FromYuan(1)) {
  TicketDishLine line;
  line.ID = id;
  line.Dish_OrderID = id;
  line.Dish_ID = dish;
  line.Dish_Name = dish;
  line.Dish_ItemID = item;
  line.dsTypeID = type;
  line.Dish_Price = Money::FromYuan(10);
  line.Dish_Amount = amount;
  line.Dish_SubTotal = Money::FromYuan(10) * (amount.units() / 10000);
  return line;
}

std::vector<std::int64_t> Ids(const std::vector<TicketDishLine>& lines) {
  std::vector<std::int64_t> ids;
  for (const TicketDishLine& line : lines) ids.push_back(line.ID);
  return ids;
}

// Traced for bill type 1: item 1 holds IDs 1 (02102) and 4 (01101), item 2 holds 3 (03101) and 2
// (02101), and sorting each by dish gives 4, 1, 2, 3. By type, 01, 02 and 03 give 4, then 2 and 1,
// then 3.
TEST(ArrangeDishLinesTest, OrdersByTheBillTypesKeys) {
  // Entry order 1..4; items and types cross each other.
  const std::vector<TicketDishLine> lines = {
      Line(3, "03101", "2", "03"), Line(1, "02102", "1", "02"),
      Line(4, "01101", "1", "01"), Line(2, "02101", "2", "02")};
  struct Case {
    int bill_type;
    bool merge;
    std::vector<std::int64_t> ids;
  };
  const Case cases[] = {
      {0, false, {1, 2, 3, 4}},  // entry order
      {0, true, {4, 2, 1, 3}},   // merged: by dish
      {1, false, {4, 1, 2, 3}},  // item, then dish
      {3, false, {4, 1, 2, 3}},
      {2, false, {4, 2, 1, 3}},  // type, then dish
      {4, false, {4, 2, 1, 3}},
      {7, false, {1, 2, 3, 4}},  // no such type: entry order
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bill_type);
    EXPECT_EQ(Ids(ArrangeDishLines(lines, c.bill_type, c.merge)), c.ids);
  }
}

TEST(ArrangeDishLinesTest, MergesEqualLinesIntoTheFirst) {
  TicketDishLine free = Line(3, "02101", "1", "02");
  free.Dish_Statue_Free = true;  // a flag apart: its own line
  const std::vector<TicketDishLine> merged = ArrangeDishLines(
      {Line(1, "02101", "1", "02"), Line(2, "01101", "1", "01"), free,
       Line(4, "02101", "1", "02", Money::FromYuan(2))},
      0, true);
  ASSERT_EQ(Ids(merged), (std::vector<std::int64_t>{2, 1, 3}));
  EXPECT_EQ(merged[1].Dish_Amount, Money::FromYuan(3));
  EXPECT_EQ(merged[1].Dish_SubTotal, Money::FromYuan(30));
  EXPECT_EQ(merged[2].Dish_Amount, Money::FromYuan(1));
}

// second owns only the member with ParentDish_OrderID 2. first and second are equal set meals, so
// merging adds both 04101 members (2 + 2 = 4), while other differs in dish and is left out.
TEST(SetMealMembersOfTest, OwnMembersOrTheSumsOfEqualSetMeals) {
  TicketDishLine first = Line(1, "05001", "1", "05");
  TicketDishLine second = Line(2, "05001", "1", "05");
  TicketDishLine other = Line(3, "05002", "1", "05");
  const std::vector<TicketDishLine> bill = {first, second, other};
  const std::vector<TicketMember> members = {
      {"05001", 1, "04101", "啤酒", "瓶", Money::FromYuan(2)},
      {"05001", 1, "02101", "鸡丁", "份", Money::FromYuan(1)},
      {"05001", 2, "04101", "啤酒", "瓶", Money::FromYuan(2)},
      {"05002", 3, "03101", "米饭", "碗", Money::FromYuan(1)},
  };
  const std::vector<TicketMember> own =
      SetMealMembersOf(second, false, bill, members);
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].Dish_Amount, Money::FromYuan(2));
  // Merged: both set meals' members, summed per dish, ordered by dish.
  const std::vector<TicketMember> merged =
      SetMealMembersOf(first, true, bill, members);
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0].Dish_ID, "02101");
  EXPECT_EQ(merged[0].Dish_Amount, Money::FromYuan(1));
  EXPECT_EQ(merged[1].Dish_ID, "04101");
  EXPECT_EQ(merged[1].Dish_Amount, Money::FromYuan(4));
}

TEST(GroupingOfTest, ItemsAndTypes) {
  TicketDishLine line = Line(1, "02101", "7", "02");
  line.Dish_ItemName = "热菜类";
  line.dsTypeName = "热菜";
  EXPECT_EQ(GroupingOf(3), DishGrouping::kByItem);
  EXPECT_EQ(GroupingOf(4), DishGrouping::kByType);
  // Type 2 sorts by dish type but does not group.
  EXPECT_EQ(GroupingOf(2), DishGrouping::kNone);
  EXPECT_EQ(GroupKeyOf(line, DishGrouping::kByItem), "7");
  EXPECT_EQ(GroupNameOf(line, DishGrouping::kByItem), "热菜类");
  EXPECT_EQ(GroupKeyOf(line, DishGrouping::kByType), "02");
  EXPECT_EQ(GroupNameOf(line, DishGrouping::kByType), "热菜");
}

}  // namespace
}  // namespace backoffice::common
