/*
 * Tests ExpandGroupDish against a demo database, on both SQLite and PostgreSQL. In each test,
 * SetUp builds a three-dish set meal and one bill line for it. The test calls ExpandGroupDish for
 * a bill line, reads the member rows of H_C_BillGroupDetail back through Members, and compares
 * money columns as space-joined two-decimal text produced by Column. The cases cover a first
 * expansion with its copied line and dish fields, a repeat call that must leave three rows, a
 * missing line or definition, and the demo's own set meal.
 */
#include "backoffice/common/rules/group_dish.h"

#include <gtest/gtest.h>

#include "backoffice/common/data/demo_database.h"
#include "platform/db/transaction.h"
#include "platform/money/money_text.h"

namespace backoffice::common {
namespace {

using platform::db::Backend;
using platform::db::Connection;
using platform::db::Row;
using platform::money::FormatMoney2;
using platform::money::Money;
using platform::money::ParseMoney;
using testing::DemoDatabase;

// Every bill line and member row in these tests belongs to this one bill, and Members filters on
// it.
constexpr const char* kBill = "24010500001";

// Dereferences the parse result, so the text must be a valid amount; it is only given literals
// here.
Money Yuan(const char* text) { return *ParseMoney(text); }

// A set meal "09001" (unit 5) of three dishes priced 10, 20 and 30, one of
// each per set, and a bill with two of them on line 3.
class GroupDishTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    db_ = DemoDatabase::Make(GetParam());
    // A null database from Make skips the test here, so no connection is opened and nothing below
    // runs.
    if (!db_) GTEST_SKIP() << "QV_TEST_PG is not set";
    conn_.emplace(db_->Open());
    // The first dish's cost has three decimals; the first test expects its member row to carry it
    // rounded to the fen, 3.46.
    const struct {
      const char* id;
      const char* name;
      const char* price;
      const char* cost;
    } dishes[] = {{"09101", "卤牛肉", "10", "3.456"},
                  {"09102", "烧鸡", "20", "8"},
                  {"09103", "蒸鱼", "30", "12"}};
    // Numbers the members 1, 2, 3 in array order; the first test expects Dish_OrderID 1 on the
    // first row and 3 on the last.
    int order = 0;
    for (const auto& d : dishes) {
      conn_->Execute(
          "INSERT INTO H_B_Dish (Dish_ID, Dish_Name, DishType_ID, Item_ID, "
          "DishClass, Dept_ID, IfRounding, IfDiscount, IfCollect) "
          "VALUES (?, ?, '02', '01', 0, '01', 1, 1, 1)",
          {d.id, d.name});
      // Goods_ID is "G" plus the dish id, for example G09101, which the first test reads back.
      conn_->Execute(
          "INSERT INTO H_B_DishPrice (Dish_ID, DishUnit_ID, Price, Cost, "
          "Goods_ID) VALUES (?, 1, ?, ?, ?)",
          {d.id, Yuan(d.price), Yuan(d.cost), std::string("G") + d.id});
      // One of each dish per set under GroupUnit_ID 5, the same unit as the Dish_UnitID 5 that
      // AddSetMealLine writes on the bill line.
      conn_->Execute(
          "INSERT INTO H_B_DishGroup (Group_ID, GroupUnit_ID, Dish_ID, "
          "DishUnit_ID, Dish_Quantity, OrderID) VALUES ('09001', 5, ?, 1, 1, "
          "?)",
          {d.id, ++order});
    }
    // The set meal itself is a dish of class 4 with no price row.
    conn_->Execute(
        "INSERT INTO H_B_Dish (Dish_ID, Dish_Name, DishClass) VALUES "
        "('09001', '三拼套餐', 4)");
    AddSetMealLine("09001", 3, Yuan("2"));
  }

  // Writes one set-meal line of kBill; its GUID, waiter, flavor, customer count and order time are
  // the values the first test expects on every member row.
  void AddSetMealLine(const char* dish_id, int order_id, Money amount) {
    conn_->Execute(
        "INSERT INTO H_C_BillDetail (Bill_ID, Dish_OrderID, Dish_ID, "
        "Dish_Name, Dish_Class, Dish_UnitID, Dish_Amount, Dish_GUIDCode, "
        "Table_ID, Hall_ID, CounterComputer_ID, Waiter_ID, Waiter_Name, "
        "Inputer_ID, Inputer_Name, CustAmount, Dish_Statue_WaitCall, "
        "Dish_flavor, Dish_OrderTime) VALUES (?, ?, ?, '套餐', 4, 5, ?, "
        "'{LINE-GUID}', 'A001', 1, 1, '0001', '张三', '0002', '李四', 4, 1, "
        "'少盐', ?)",
        {kBill, order_id, dish_id, amount,
         *platform::db::MakeDateTime(2024, 1, 5, 12, 0, 5)});
  }

  // Ordered by parent line, then member order, so Column joins the values in the order of the
  // set's members.
  platform::db::Rows Members() {
    return conn_->Query(
        "SELECT * FROM H_C_BillGroupDetail WHERE Bill_ID = ? ORDER BY "
        "ParentDish_OrderID, Dish_OrderID",
        {kBill});
  }

  // Joins one money column of every row as two-decimal text; no rows give an empty string.
  static std::string Column(const platform::db::Rows& rows,
                            const char* column) {
    std::string joined;
    for (const Row& row : rows) {
      if (!joined.empty()) joined += " ";
      joined += FormatMoney2(row.AsMoney(column));
    }
    return joined;
  }

  std::unique_ptr<DemoDatabase> db_;
  // Optional because it is opened in SetUp; declared after db_, so it is destroyed before the
  // database it belongs to.
  std::optional<Connection> conn_;
};

TEST_P(GroupDishTest, CreatesMemberLinesAndSpreadsTheMoney) {
  GroupDishMoney money;
  money.subtotal = Yuan("48");
  money.actual_pay = Yuan("43.2");
  money.discount = Yuan("4.8");
  {
    // Here the expansion runs in a transaction that is committed before the rows are read; the
    // other tests call it without one.
    platform::db::Transaction tx(*conn_);
    ExpandGroupDish(*conn_, kBill, "09001", 3, money);
    tx.Commit();
  }
  const platform::db::Rows rows = Members();
  ASSERT_EQ(rows.size(), 3u);
  // List values 20, 40, 60 (two sets): ratio 48 / 120 = 0.40.
  EXPECT_EQ(Column(rows, "Dish_SubTotal"), "8.00 16.00 24.00");
  // Business money is the member's subtotal share.
  EXPECT_EQ(Column(rows, "Dish_BusinessMoney"), "8.00 16.00 24.00");
  // Paid is spread by list values: 43.2 / 120 = 0.36, so 20 -> 7.20, 40 -> 14.40, and the last
  // gets 43.2 - 21.6 = 21.60.
  EXPECT_EQ(Column(rows, "Dish_ActualPay"), "7.20 14.40 21.60");    // 0.36
  // Discount is spread by the member subtotals over the line's 48: 4.8 / 48 = 0.10, so 8 -> 0.80,
  // 16 -> 1.60, and the last gets 4.8 - 2.4 = 2.40.
  EXPECT_EQ(Column(rows, "Dish_DiscountMoney"), "0.80 1.60 2.40");  // 0.10
  EXPECT_EQ(Column(rows, "Dish_FavourMoney"), "0.00 0.00 0.00");
  // Each member's amount is the line's amount, 2, times its Dish_Quantity of 1.
  EXPECT_EQ(Column(rows, "Dish_Amount"), "2.00 2.00 2.00");
  EXPECT_EQ(Column(rows, "Dish_Price"), "10.00 20.00 30.00");

  const Row& first = rows[0];
  EXPECT_EQ(first.AsText("ParentDish_ID"), "09001");
  EXPECT_EQ(first.AsInt("ParentDish_OrderID"), 3);
  EXPECT_EQ(first.AsText("Dish_GUIDCode"), "{LINE-GUID}");
  EXPECT_EQ(first.AsText("Dish_ID"), "09101");
  EXPECT_EQ(first.AsText("Dish_Name"), "卤牛肉");
  EXPECT_EQ(first.AsInt("Dish_OrderID"), 1);
  EXPECT_EQ(rows[2].AsInt("Dish_OrderID"), 3);
  EXPECT_EQ(first.AsMoney("Dish_Cost"), Yuan("3.46"));  // to the fen
  EXPECT_EQ(first.AsInt("Dish_UnitID"), 1);
  // SetUp writes no unit or dish-type names, so these values come from the demo database's own
  // tables.
  EXPECT_EQ(first.AsText("Dish_Unit"), "份");
  EXPECT_EQ(first.AsText("Dish_DishTypeID"), "02");
  EXPECT_EQ(first.AsText("Dish_DishTypeName"), "热菜");
  EXPECT_EQ(first.AsText("Dish_ItemID"), "01");
  EXPECT_EQ(first.AsText("Dish_ItemName"), "01");
  EXPECT_EQ(first.AsText("Dish_GoodsID"), "G09101");
  EXPECT_TRUE(first.AsBool("Dish_IfDiscount"));
  EXPECT_EQ(first.AsText("Dish_flavor"), "少盐");
  EXPECT_EQ(first.AsText("Waiter_Name"), "张三");
  EXPECT_EQ(first.AsInt("CustAmount"), 4);
  EXPECT_EQ(first.AsInt("Dish_Discount"), 100);
  EXPECT_EQ(first.AsInt("CustDiscountRate"), 100);
  // OperTime equals the Dish_OrderTime of the set-meal line.
  EXPECT_EQ(platform::db::FormatDateTime(first.AsDateTime("OperTime")),
            "2024-01-05 12:00:05");
}

// Two calls on the same line must still leave three member rows, with the money of the second
// call.
TEST_P(GroupDishTest, SecondCallOnlyRecomputesTheMoney) {
  GroupDishMoney money;
  money.subtotal = Yuan("48");
  ExpandGroupDish(*conn_, kBill, "09001", 3, money);
  money.subtotal = Yuan("10");
  money.actual_pay = Yuan("10");
  money.rounding = Yuan("-0.2");
  ExpandGroupDish(*conn_, kBill, "09001", 3, money);
  const platform::db::Rows rows = Members();
  ASSERT_EQ(rows.size(), 3u);
  // 10 / 120 is 0.08 once rounded; the last line absorbs the difference.
  EXPECT_EQ(Column(rows, "Dish_SubTotal"), "1.60 3.20 5.20");
  EXPECT_EQ(Column(rows, "Dish_ActualPay"), "1.60 3.20 5.20");
  // Rounding: -0.2 / 10 = -0.02, so 1.60 -> -0.03, 3.20 -> -0.06, and the last gets -0.2 + 0.09 =
  // -0.11.
  EXPECT_EQ(Column(rows, "Dish_RoundingMoney"), "-0.03 -0.06 -0.11");
  // A line of subtotal 0 clears every member's money.
  ExpandGroupDish(*conn_, kBill, "09001", 3, GroupDishMoney{});
  EXPECT_EQ(Column(Members(), "Dish_SubTotal"), "0.00 0.00 0.00");
  EXPECT_EQ(Column(Members(), "Dish_RoundingMoney"), "0.00 0.00 0.00");
}

// Order 9 has no line on the bill, and 09999 has a line but no H_B_DishGroup rows; neither call
// may write members.
TEST_P(GroupDishTest, NothingIsMadeWithoutLineOrDefinition) {
  GroupDishMoney money;
  money.subtotal = Yuan("48");
  ExpandGroupDish(*conn_, kBill, "09001", 9, money);  // no such line
  AddSetMealLine("09999", 4, Yuan("1"));              // no definition
  ExpandGroupDish(*conn_, kBill, "09999", 4, money);
  EXPECT_TRUE(Members().empty());
}

TEST_P(GroupDishTest, DemoSetMealAddsUpToTheLine) {
  // The demo's set for two: 38 + 32 + 2 x 1.50 + 2 x 5 = 83 a set.
  AddSetMealLine("05001", 5, Yuan("1"));
  GroupDishMoney money;
  money.subtotal = Yuan("88");
  money.actual_pay = Yuan("79.2");
  money.discount = Yuan("8.8");
  // 0.33 / 88 is about 0.0038, a ratio of 0.00 once rounded, so every member but the last gets 0
  // and the last gets 0.33.
  money.vip_favour = Yuan("0.33");
  ExpandGroupDish(*conn_, kBill, "05001", 5, money);
  const platform::db::Rows rows = Members();
  ASSERT_EQ(rows.size(), 4u);
  GroupDishMoney sum;
  for (const Row& row : rows) {
    sum.subtotal += row.AsMoney("Dish_SubTotal");
    sum.actual_pay += row.AsMoney("Dish_ActualPay");
    sum.discount += row.AsMoney("Dish_DiscountMoney");
    sum.vip_favour += row.AsMoney("VipFavMoney");
  }
  EXPECT_EQ(sum.subtotal, money.subtotal);
  EXPECT_EQ(sum.actual_pay, money.actual_pay);
  EXPECT_EQ(sum.discount, money.discount);
  EXPECT_EQ(sum.vip_favour, money.vip_favour);
  // Per-set quantities of 1, 1, 2 and 2 times the line's amount of 1.
  EXPECT_EQ(Column(rows, "Dish_Amount"), "1.00 1.00 2.00 2.00");
}

// Runs every test once per backend, with the backend's name in the test name.
INSTANTIATE_TEST_SUITE_P(Backends, GroupDishTest,
                         ::testing::Values(Backend::kSqlite,
                                           Backend::kPostgresql),
                         [](const auto& info) {
                           return testing::BackendName(info.param);
                         });

}  // namespace
}  // namespace backoffice::common
