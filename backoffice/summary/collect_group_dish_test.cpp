/*
 * Checks ExpandGroupDish on both backends using set meal "09001", unit 5, whose set line is
 * ordered at position 3 as 1.5 sets. Column joins one column of the bill's H_C_BillGroupDetail
 * rows in Dish_OrderID order, so each expectation reads member by member. The tests cover a first
 * expansion, members following a changed set quantity, and existing lines kept when the set line
 * is gone.
 */
#include "backoffice/summary/collect_group_dish.h"

#include <gtest/gtest.h>

#include "backoffice/common/data/demo_database.h"
#include "platform/money/money_text.h"

namespace backoffice::summary {
namespace {

using platform::db::Backend;
using platform::money::FormatMoney2;
using platform::money::FormatMoneyFixed;
using platform::money::Money;
using platform::money::ParseMoney;

constexpr const char* kBill = "24010500001";

Money Yuan(const char* text) { return *ParseMoney(text); }

// Set meal "09001" (unit 5): three members priced 0, with a third of a
// portion of the first per set.
class CollectGroupDishTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    db_ = common::testing::DemoDatabase::Make(GetParam());
    if (!db_) GTEST_SKIP() << "QV_TEST_PG is not set";
    conn_.emplace(db_->Open());
    const std::pair<const char*, const char*> members[] = {
        {"01101", "0.3333"}, {"01102", "1"}, {"03101", "2"}};
    int order = 0;
    for (const auto& [dish, quantity] : members) {
      conn_->Execute(
          "INSERT INTO H_B_DishGroup (Group_ID, GroupUnit_ID, Dish_ID, "
          "DishUnit_ID, Dish_Quantity, OrderID) VALUES ('09001', 5, ?, 9, ?, "
          "?)",
          {dish, Yuan(quantity), ++order});
    }
    // Order 3 and amount 1.5 are what the tests pass as order_id and what the member quantities
    // are multiplied by.
    conn_->Execute(
        "INSERT INTO H_C_BillDetail (Bill_ID, Dish_OrderID, Dish_ID, "
        "Dish_UnitID, Dish_Amount, Dish_Class) VALUES (?, 3, '09001', 5, 1.5, "
        "4)",
        {kBill});
  }

  std::string Column(const char* column, int decimals = 2) {
    std::string joined;
    for (const platform::db::Row& row : conn_->Query(
             "SELECT * FROM H_C_BillGroupDetail WHERE Bill_ID = ? ORDER BY "
             "Dish_OrderID",
             {kBill})) {
      if (!joined.empty()) joined += " ";
      joined += FormatMoneyFixed(row.AsMoney(column), decimals);
    }
    return joined;
  }

  std::unique_ptr<common::testing::DemoDatabase> db_;
  std::optional<platform::db::Connection> conn_;
};

TEST_P(CollectGroupDishTest, QuantitiesToTheFenAndEqualSharesAtPriceZero) {
  common::GroupDishMoney money;
  money.subtotal = Yuan("50");
  money.actual_pay = Yuan("50");
  ExpandGroupDish(*conn_, kBill, "09001", 3, money);
  // 0.3333 x 1.5 = 0.49995, written as 0.50.
  EXPECT_EQ(Column("Dish_Amount", 4), "0.5000 1.5000 3.0000");
  // No member has a price (unit 9 has no price row): equal shares.
  EXPECT_EQ(Column("Dish_SubTotal"), "16.67 16.67 16.66");
  EXPECT_EQ(Column("Dish_ActualPay"), "16.67 16.67 16.66");
}

TEST_P(CollectGroupDishTest, MembersFollowAChangedQuantity) {
  // The first call creates the three member lines with no money. The set quantity then becomes 3,
  // so 0.3333 × 3 = 0.9999 is written as 1.0000, and the other members become 3 and 6.
  ExpandGroupDish(*conn_, kBill, "09001", 3, common::GroupDishMoney{});
  conn_->Execute(
      "UPDATE H_C_BillDetail SET Dish_Amount = 3 WHERE Bill_ID = ? AND "
      "Dish_OrderID = 3",
      {kBill});
  common::GroupDishMoney money;
  money.subtotal = Yuan("10");
  ExpandGroupDish(*conn_, kBill, "09001", 3, money);
  EXPECT_EQ(Column("Dish_Amount", 4), "1.0000 3.0000 6.0000");
  // 10 split three ways gives 3.33 twice, with the remaining 3.34 on the last line; the 50 case
  // instead ends with 16.66.
  EXPECT_EQ(Column("Dish_SubTotal"), "3.33 3.33 3.34");
  // Still three rows: the existing lines were updated in place, not inserted again.
  EXPECT_EQ(conn_->Query("SELECT ID FROM H_C_BillGroupDetail").size(), 3u);
}

TEST_P(CollectGroupDishTest, LinesStayAsTheyWereWhenTheSetMealLineIsGone) {
  common::GroupDishMoney money;
  money.subtotal = Yuan("50");
  ExpandGroupDish(*conn_, kBill, "09001", 3, money);
  // With the set line deleted, the second call returns early, so the shares from the first call
  // survive the zero subtotal.
  conn_->Execute("DELETE FROM H_C_BillDetail");
  money.subtotal = Yuan("0");
  ExpandGroupDish(*conn_, kBill, "09001", 3, money);
  EXPECT_EQ(Column("Dish_SubTotal"), "16.67 16.67 16.66");
}

INSTANTIATE_TEST_SUITE_P(Backends, CollectGroupDishTest,
                         ::testing::Values(Backend::kSqlite,
                                           Backend::kPostgresql),
                         [](const auto& info) {
                           return common::testing::BackendName(info.param);
                         });

}  // namespace
}  // namespace backoffice::summary
