/*
 * Exercises SplitDishMoney on lines built in memory and LoadDishLines, SplitDishMoney and
 * SaveDishLines together against a demo database. Y, Line and TableSetLine build money and lines
 * the way the split expects: the subtotal is price times amount, and discount and rounding are
 * allowed. The table-driven cases each isolate one input: package price, discount rate, free
 * lines, rounding, waived underpayment, non-income payments and broken rates. They check per-line
 * money and that the lines add up to the receivable. A seeded random run then mixes every rule and
 * asserts the invariants the header promises. The database test runs the same split twice to cover
 * set-meal members being created and then found.
 */
#include "backoffice/checkout/dish_split.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "backoffice/checkout/checkout_test_bills.h"
#include "backoffice/common/data/demo_database.h"
#include "backoffice/common/rules/round_money.h"
#include "platform/db/transaction.h"

namespace backoffice::checkout {
namespace {

using platform::db::Backend;
using platform::money::Money;
using platform::money::MulQuantity;
using platform::money::Quantity;

// yuan and fen: Y(12, 50) is 12.50.
Money Y(std::int64_t yuan, std::int64_t fen = 0) {
  // The fen takes the yuan's sign, so Y(-1, 50) is -10000 - 5000 = -15000 units, that is -1.50; a
  // negative amount under one yuan needs -Y(0, 20).
  return Money::FromUnits(yuan * 10000 + (yuan < 0 ? -fen : fen) * 100);
}

// Quantity defaults to one. Subtotal and business money both start as price times amount, and
// discount and rounding are both allowed, so a line takes part in everything unless a test
// switches it off.
DishLine Line(Money price, Quantity amount = Quantity::FromInteger(1)) {
  DishLine line;
  line.Dish_Price = price;
  line.Dish_OriginalPrice = price;
  line.Dish_Amount = amount;
  line.Dish_SubTotal = MulQuantity(price, amount);
  line.Dish_BusinessMoney = line.Dish_SubTotal;
  line.Dish_IfDiscount = true;
  line.Dish_IfRounding = true;
  return line;
}

// Table-set lines start free and pay nothing; the package-price test checks that sharing a price
// clears the free flag.
DishLine TableSetLine(Money original) {
  DishLine line = Line(original);
  line.Dish_Statue_TableSet = true;
  line.Dish_Statue_Free = 1;  // table-set lines come in free
  return line;
}

Money SumActualPay(const std::vector<DishLine>& lines) {
  Money sum;
  for (const DishLine& line : lines) sum += line.Dish_ActualPay;
  return sum;
}

TEST(SplitDishMoneyTest, SharesThePackagePriceOverTheTableSetLines) {
  struct Case {
    const char* why;
    std::vector<Money> originals;
    Money package;
    std::vector<Money> want;
  };
  // Traced: 300 of 400 is 0.75, so 100 gives 75 twice and the last takes 300 - 150 = 150. In the
  // dearer case 1000 of 600 is 1.67, so 167 and 334, and the last takes 1000 - 501 = 499. In the
  // ten-line case the expected shares alternate 0.01 and 0, reaching exactly 0.05 with no line
  // below zero.
  const Case cases[] = {
      {"cheaper than its dishes: r = 0.75, the last takes the rest",
       {Y(100), Y(100), Y(200)},
       Y(300),
       {Y(75), Y(75), Y(150)}},
      {"dishes without price: equal shares, the last the rest",
       {Y(0), Y(0), Y(0)},
       Y(100),
       {Y(33, 33), Y(33, 33), Y(33, 34)}},
      {"package equal to its dishes",
       {Y(100), Y(200)},
       Y(300),
       {Y(100), Y(200)}},
      {"dearer than its dishes: r = 1.67",
       {Y(100), Y(200), Y(300)},
       Y(1000),
       {Y(167), Y(334), Y(499)}},
      {"a ratio rounded up would leave the last line at -4.90",
       {Y(1000), Y(0, 10)},
       Y(995, 10),
       {Y(995), Y(0, 10)}},
      {"an equal share rounded up ten times would overdraw the last line",
       std::vector<Money>(10, Money()),
       Y(0, 5),
       {Y(0, 1), Y(0), Y(0, 1), Y(0), Y(0, 1), Y(0), Y(0, 1), Y(0), Y(0, 1),
        Y(0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<DishLine> lines;
    for (Money original : c.originals) lines.push_back(TableSetLine(original));
    SplitInputs inputs;
    inputs.package_price = c.package;
    // Only the package is due: no discount, rounding, waiver or service charge takes part.
    inputs.due = c.package;
    SplitDishMoney(lines, inputs);
    Money sum;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].Dish_SubTotal, c.want[i]) << "line " << i;
      EXPECT_EQ(lines[i].Dish_ActualPay, c.want[i]) << "line " << i;
      EXPECT_EQ(lines[i].Dish_BusinessMoney, c.want[i]) << "line " << i;
      // Once a line carries a share of the package it is no longer a free line.
      EXPECT_EQ(lines[i].Dish_Statue_Free, 0) << "line " << i;
      sum += lines[i].Dish_SubTotal;
    }
    // The shares always add up to the package price, to the 1/10000.
    EXPECT_EQ(sum, c.package);
  }
}

TEST(SplitDishMoneyTest, WithoutPackagePriceTableSetLinesKeepTheirFlags) {
  std::vector<DishLine> lines = {TableSetLine(Y(100))};
  // With no package price the table-set line stays free, and its actual pay stays at zero.
  SplitDishMoney(lines, SplitInputs{});
  EXPECT_EQ(lines[0].Dish_Statue_Free, 1);
  EXPECT_EQ(lines[0].Dish_ActualPay, Money());  // still a free line
}

// Ordinary 100.00 (discountable) and 50.00 (not), a line with its own 90 %,
// one outside any whole-bill discount, a service charge of 10.00 on top.
std::vector<DishLine> DiscountBill() {
  // The lines total 200.00. The third line's own 90 % is 3.00 off 30.00, the Y(3) subtracted from
  // due below and expected back as dish_discount.
  std::vector<DishLine> lines = {Line(Y(100)), Line(Y(50)), Line(Y(30)),
                                 Line(Y(20))};
  lines[1].Dish_IfDiscount = false;
  lines[2].dishdiscount = true;
  lines[2].Dish_DisCount = 90;
  lines[3].ifNotAllBillDst = true;
  return lines;
}

TEST(SplitDishMoneyTest, PartialDiscountWithServiceCharge) {
  struct Case {
    const char* why;
    bool whole_bill;
    Money discount;
    std::vector<Money> actual_pay;
    std::vector<int> rates;
  };
  const Case cases[] = {
      {"rate 80 on the discountable line only",
       false,
       Y(20),
       {Y(80), Y(50), Y(27), Y(20)},
       {80, 100, 90, 100}},
      {"whole bill: every line but the excluded and its own",
       true,
       Y(30),
       {Y(80), Y(40), Y(27), Y(20)},
       {80, 80, 90, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<DishLine> lines = DiscountBill();
    SplitInputs inputs;
    inputs.discount_rate = 80;
    inputs.whole_bill = c.whole_bill;
    inputs.discount = c.discount;
    inputs.service = Y(10);
    // For the first case: 200 - 20 - 3 + 10 = 187, which is 80 + 50 + 27 + 20 plus the 10.00
    // service charge.
    inputs.due = Y(200) - c.discount - Y(3) + Y(10);
    const SplitResult result = SplitDishMoney(lines, inputs);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].Dish_ActualPay, c.actual_pay[i]) << "line " << i;
      EXPECT_EQ(lines[i].Dish_DisCount, c.rates[i]) << "line " << i;
      EXPECT_EQ(lines[i].Dish_DisCountMoney,
                lines[i].Dish_SubTotal - lines[i].Dish_ActualPay)
          << "line " << i;
    }
    EXPECT_EQ(result.dish_discount, Y(3));
    // No non-income part, so the service charge comes back unchanged.
    EXPECT_EQ(result.service, Y(10));
    EXPECT_EQ(SumActualPay(lines) + result.service, inputs.due);
  }
}

TEST(SplitDishMoneyTest, FreeLinesPayNothing) {
  struct Case {
    const char* why;
    bool SC23;
    bool own_discount;
    Money subtotal;
  };
  // A free line never pays; SC23 only decides whether its 38.00 stays as subtotal and turnover.
  // Its own 50 % discount adds no discount money either.
  const Case cases[] = {
      {"SC23 off: no value", false, false, Money()},
      {"SC23 on: its value stays turnover", true, false, Y(38)},
      {"SC23 on and its own discount: still nothing to pay", true, true, Y(38)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<DishLine> lines = {Line(Y(38)), Line(Y(12))};
    lines[0].Dish_Statue_Free = 1;
    lines[0].dishdiscount = c.own_discount;
    lines[0].Dish_DisCount = 50;
    SplitInputs inputs;
    inputs.SC23 = c.SC23;
    // Only the 12.00 line is due.
    inputs.due = Y(12);
    const SplitResult result = SplitDishMoney(lines, inputs);
    EXPECT_EQ(lines[0].Dish_ActualPay, Money());
    EXPECT_EQ(lines[0].Dish_SubTotal, c.subtotal);
    EXPECT_EQ(lines[0].Dish_BusinessMoney, c.subtotal);
    EXPECT_EQ(lines[0].Dish_DisCountMoney, Money());
    EXPECT_EQ(result.dish_discount, Money());
    EXPECT_EQ(SumActualPay(lines), Y(12));
  }
}

TEST(SplitDishMoneyTest, RoundingAndItsLeftovers) {
  struct Case {
    const char* why;
    std::vector<Money> prices;
    std::vector<bool> rounding_allowed;
    Money rounding;
    std::vector<Money> want_rounding;
  };
  const Case cases[] = {
      {"rounding up lands whole on the first eligible line",
       {Y(10, 10), Y(5)},
       {true, true},
       -Y(0, 20),
       {-Y(0, 20), Money()}},
      {"larger than the first line: it is zeroed, the rest goes on",
       {Y(0, 30), Y(10)},
       {true, true},
       Y(0, 50),
       {Y(0, 30), Y(0, 20)}},
      {"every line excluded: the first line with money takes it",
       {Y(10), Y(5)},
       {false, false},
       Y(0, 30),
       {Y(0, 30), Money()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<DishLine> lines;
    Money total;
    for (std::size_t i = 0; i < c.prices.size(); ++i) {
      lines.push_back(Line(c.prices[i]));
      lines.back().Dish_IfRounding = c.rounding_allowed[i];
      total += c.prices[i];
    }
    SplitInputs inputs;
    inputs.rounding = c.rounding;
    // R is negative when rounded up, so subtracting it raises the due.
    inputs.due = total - c.rounding;
    SplitDishMoney(lines, inputs);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].Dish_RoundingMoney, c.want_rounding[i]) << i;
      EXPECT_GE(lines[i].Dish_ActualPay, Money()) << i;
    }
    EXPECT_EQ(SumActualPay(lines), inputs.due);
  }
}

TEST(SplitDishMoneyTest, DiscountLeftoversLandToTheLastUnit) {
  // 10 % of 33.33 is 3.33 three times: 0.01 of the 10.00 is left for line 1.
  std::vector<DishLine> lines = {Line(Y(33, 33)), Line(Y(33, 33)),
                                 Line(Y(33, 34))};
  SplitInputs inputs;
  inputs.discount_rate = 90;
  inputs.whole_bill = true;
  inputs.discount = Y(10);
  inputs.due = Y(90);
  SplitDishMoney(lines, inputs);
  // 3.33 plus the 0.01 left over makes 3.34, and 33.33 - 3.34 = 29.99.
  EXPECT_EQ(lines[0].Dish_DisCountMoney, Y(3, 34));
  EXPECT_EQ(lines[0].Dish_ActualPay, Y(29, 99));
  EXPECT_EQ(SumActualPay(lines), Y(90));

  // Weighed lines with money to the 1/10000, rounded up to the jiao.
  std::vector<DishLine> weighed = {
      Line(Y(58), Quantity::FromUnits(3750)),     // 21.75
      Line(Y(12, 35), Quantity::FromUnits(3330))  // 4.11255 -> 4.1126
  };
  // 21.75 + 4.1126 = 25.8626, and 25.8626 - 2.59 leaves 23.2726 before rounding.
  const Money value = weighed[0].Dish_SubTotal + weighed[1].Dish_SubTotal;
  SplitInputs rounded;
  rounded.discount_rate = 90;
  rounded.whole_bill = true;
  rounded.discount = Y(2, 59);
  const Money before = value - rounded.discount;
  // 23.2726 becomes a due of 23.30, so the rounding is 23.2726 - 23.30 = -0.0274, the -274 units
  // asserted next.
  rounded.due = common::RoundMoney(0, before);
  rounded.rounding = before - rounded.due;
  ASSERT_EQ(rounded.rounding, Money::FromUnits(-274));
  SplitDishMoney(weighed, rounded);
  // The whole rounding lands on the first line, to the 1/10000, not cut to the fen.
  EXPECT_EQ(weighed[0].Dish_RoundingMoney, Money::FromUnits(-274));
  EXPECT_EQ(SumActualPay(weighed), Y(23, 30));
}

TEST(SplitDishMoneyTest, WaiverRatioIsCutToTwoDecimals) {
  // 10.00 of 120.00 is 0.0833, taken as 0.08: 4.80 twice, 0.40 left over.
  std::vector<DishLine> lines = {Line(Y(60)), Line(Y(60))};
  SplitInputs inputs;
  inputs.favour = Y(10);
  inputs.due = Y(110);
  SplitDishMoney(lines, inputs);
  // The leftover 0.40 goes to the first line, 4.80 + 0.40 = 5.20, and the lines pay 54.80 + 55.20
  // = 110.00.
  EXPECT_EQ(lines[0].Dish_FavourMoney, Y(5, 20));
  EXPECT_EQ(lines[1].Dish_FavourMoney, Y(4, 80));
  EXPECT_EQ(SumActualPay(lines), Y(110));
}

TEST(SplitDishMoneyTest, NonIncomePaymentsLeaveTheLines) {
  struct Case {
    const char* why;
    Money due;
    Money non_income;
    Money service;
    Money want_lines;
    Money want_service;
  };
  const Case cases[] = {
      {"a share of every line", Y(60), Y(30), Y(10), Y(20), Y(10)},
      {"more than the lines: the service charge carries the rest", Y(60), Y(60),
       Y(10), Money(), Money()},
      {"nothing due: no ratio is taken, the lines carry it in turn", Money(),
       Y(5), Y(10), Y(45), Y(10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<DishLine> lines = {Line(Y(20)), Line(Y(30))};
    SplitInputs inputs;
    inputs.due = c.due;
    inputs.non_income = c.non_income;
    inputs.service = c.service;
    const SplitResult result = SplitDishMoney(lines, inputs);
    EXPECT_EQ(SumActualPay(lines), c.want_lines);
    EXPECT_EQ(result.service, c.want_service);
    // In every case no line goes below zero.
    for (const DishLine& line : lines) EXPECT_GE(line.Dish_ActualPay, Money());
  }
}

TEST(SplitDishMoneyTest, RatesOutsideTheirRangeNeverDriveALineNegative) {
  std::vector<DishLine> lines = {Line(Y(10)), Line(Y(10))};
  lines[1].dishdiscount = true;
  // With -20 the line's rate exceeds a full discount, and so does the bill's -5; both lines must
  // stop at zero.
  lines[1].Dish_DisCount = -20;  // a broken rate: at most the whole line
  SplitInputs inputs;
  inputs.discount_rate = -5;
  inputs.whole_bill = true;
  inputs.discount = Y(10);
  SplitDishMoney(lines, inputs);
  EXPECT_EQ(lines[0].Dish_ActualPay, Money());
  EXPECT_EQ(lines[1].Dish_ActualPay, Money());
}

// Bills built the way the checkout totals them, with every rule at random:
// no line ever goes below zero, and the lines with the service charge add up
// to the receivable less the non-income payments, to the 1/10000.
TEST(SplitDishMoneyTest, RandomBillsAlwaysAddUp) {
  // A fixed seed makes every round repeatable when one fails.
  std::mt19937 random(20240601);
  const auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  for (int round = 0; round < 3000; ++round) {
    SCOPED_TRACE(round);
    std::vector<DishLine> lines;
    SplitInputs inputs;
    // One bill in four has no discount (rate 100); the others get 50 to 99.
    inputs.discount_rate = pick(0, 3) == 0 ? 100 : pick(50, 99);
    inputs.whole_bill = pick(0, 1) == 1;
    inputs.SC02 = pick(0, 1) == 1;
    inputs.SC23 = pick(0, 1) == 1;
    inputs.headless = pick(0, 1) == 1;
    Money value;          // the ordinary lines and the package
    Money own_discounts;  // their own discounts
    Money base;           // what the whole-bill rate applies to
    const int count = pick(1, 12);
    for (int i = 0; i < count; ++i) {
      // One line in three is weighed, up to 30000 quantity units (3.0000, as Line's 3750 makes
      // 0.375); the others are 1 to 4 whole.
      const Quantity amount = pick(0, 2) == 0
                                  ? Quantity::FromUnits(pick(1, 30000))
                                  : Quantity::FromInteger(pick(1, 4));
      DishLine line = Line(Money::FromFen(pick(1, 20000)), amount);
      // The original price sits up to 2.00 above the price, so business money differs from
      // subtotal.
      line.Dish_OriginalPrice = line.Dish_Price + Money::FromFen(pick(0, 200));
      line.Dish_BusinessMoney = MulQuantity(line.Dish_OriginalPrice, amount);
      line.Dish_Statue_Free = pick(0, 9) == 0 ? 1 : 0;
      line.dishdiscount = pick(0, 6) == 0;
      line.Dish_DisCount = pick(50, 99);
      line.ifNotAllBillDst = pick(0, 9) == 0;
      line.Dish_IfDiscount = pick(0, 9) < 7;
      line.Dish_IfRounding = pick(0, 9) < 8;
      // value, own_discounts and base follow the checkout's totals over ordinary lines only. The
      // own discount rounds half up to the fen: 33.33 at 90 gives (333300 × 10 + 5000) / 10000 =
      // 333 fen.
      if (line.ordinary()) {
        value += line.Dish_SubTotal;
        if (line.dishdiscount) {
          own_discounts += Money::FromFen(
              (line.Dish_SubTotal.units() * (100 - line.Dish_DisCount) + 5000) /
              10000);
        } else if (!line.ifNotAllBillDst &&
                   (inputs.whole_bill || line.Dish_IfDiscount)) {
          base += line.Dish_SubTotal;
        }
      }
      lines.push_back(line);
    }
    // One bill in five adds 1 to 4 table-set lines and a package. The package joins the discount
    // base only when SC02 is on.
    if (pick(0, 4) == 0) {
      for (int i = pick(1, 4); i > 0; --i) {
        lines.push_back(TableSetLine(Money::FromFen(pick(0, 30000))));
      }
      inputs.package_price = Money::FromFen(pick(1, 100000));
      value += inputs.package_price;
      if (inputs.SC02) base += inputs.package_price;
    }
    inputs.discount = Money::FromFen(
        (base.units() * (100 - inputs.discount_rate) + 5000) / 10000);
    inputs.service = Money::FromYuan(pick(0, 3) == 0 ? pick(1, 50) : 0);
    const Money receivable =
        value + inputs.service - inputs.discount - own_discounts;
    const Money due = common::RoundMoney(pick(0, 6), receivable);
    // Negative when the rounded due is higher than the receivable.
    inputs.rounding = receivable - due;
    const Money room = due - inputs.service;
    // The waiver is at most half the room above the service charge, in fen, plus one fen.
    if (room > Money() && pick(0, 3) == 0) {
      inputs.favour =
          Money::FromFen(pick(1, static_cast<int>(room.units() / 200 + 1)));
    }
    // The split receives a due with the waiver already taken off.
    inputs.due = due - inputs.favour;
    const Money left = inputs.due - inputs.service;
    // Non-income payments range up to the whole of what the service charge leaves.
    if (left > Money() && pick(0, 2) == 0) {
      inputs.non_income =
          Money::FromFen(pick(0, static_cast<int>(left.units() / 100)));
    }
    const SplitResult result = SplitDishMoney(lines, inputs);
    for (const DishLine& line : lines) {
      ASSERT_GE(line.Dish_ActualPay, Money()) << line.Dish_SubTotal.units();
      ASSERT_GE(line.Dish_SubTotal, Money());
    }
    // The invariant of SplitDishMoney: the lines with the returned service charge equal due less
    // non-income.
    ASSERT_EQ(SumActualPay(lines) + result.service,
              inputs.due - inputs.non_income);
  }
}

class DishLinesDatabaseTest : public ::testing::TestWithParam<Backend> {};

TEST_P(DishLinesDatabaseTest, SplitLinesAndSetMealMembersRoundTrip) {
  const auto db = common::testing::DemoDatabase::Make(GetParam());
  if (!db) GTEST_SKIP() << "QV_TEST_PG is not set";
  platform::db::Connection conn = db->Open();
  testing::TestBill bill;
  testing::TestLine set_meal;
  set_meal.Dish_ID = "05001";  // the demo set meal for two: 4 members
  set_meal.Dish_Name = "双人套餐";
  set_meal.Dish_Class = 4;
  set_meal.Dish_UnitID = 5;
  set_meal.Dish_Price = Y(88);
  testing::TestLine cucumber;
  cucumber.Dish_ID = "01101";
  cucumber.Dish_Price = Y(12, 50);
  bill.lines = {set_meal, cucumber};
  testing::InsertBill(conn, bill);

  for (int pass = 0; pass < 2; ++pass) {  // the second finds the members
    SCOPED_TRACE(pass);
    platform::db::Transaction transaction(conn);
    std::vector<DishLine> lines = LoadDishLines(conn, bill.Bill_ID);
    ASSERT_EQ(lines.size(), 2u);
    SplitInputs inputs;
    inputs.discount_rate = 90;
    inputs.whole_bill = true;
    // 10 % of 88.00 + 12.50 = 100.50 is 10.05, leaving 90.45.
    inputs.discount = Y(10, 5);
    inputs.due = Y(90, 45);
    SplitDishMoney(lines, inputs);
    SaveDishLines(conn, bill.Bill_ID, lines);
    transaction.Commit();

    // Reloaded after the commit, the stored lines must match what was saved.
    const std::vector<DishLine> stored = LoadDishLines(conn, bill.Bill_ID);
    for (std::size_t i = 0; i < stored.size(); ++i) {
      EXPECT_EQ(stored[i].Dish_ActualPay, lines[i].Dish_ActualPay);
      EXPECT_EQ(stored[i].Dish_DisCountMoney, lines[i].Dish_DisCountMoney);
      EXPECT_EQ(stored[i].Dish_DisCount, 90);
    }
    EXPECT_EQ(stored[0].Dish_ActualPay + stored[1].Dish_ActualPay, Y(90, 45));

    // The four member rows of the set meal must add up to its parent line in subtotal, actual pay
    // and discount, and none pays below zero.
    const platform::db::Rows members = conn.Query(
        "SELECT Dish_SubTotal, Dish_ActualPay, Dish_DiscountMoney FROM "
        "H_C_BillGroupDetail WHERE Bill_ID = ? AND ParentDish_ID = '05001'",
        {bill.Bill_ID});
    ASSERT_EQ(members.size(), 4u);
    Money subtotal, actual_pay, discount;
    for (const auto& member : members) {
      subtotal += member.AsMoney("Dish_SubTotal");
      actual_pay += member.AsMoney("Dish_ActualPay");
      discount += member.AsMoney("Dish_DiscountMoney");
      EXPECT_GE(member.AsMoney("Dish_ActualPay"), Money());
    }
    EXPECT_EQ(subtotal, stored[0].Dish_SubTotal);
    EXPECT_EQ(actual_pay, stored[0].Dish_ActualPay);
    EXPECT_EQ(discount, stored[0].Dish_DisCountMoney);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, DishLinesDatabaseTest,
                         ::testing::Values(Backend::kSqlite,
                                           Backend::kPostgresql),
                         [](const auto& info) {
                           return common::testing::BackendName(info.param);
                         });

}  // namespace
}  // namespace backoffice::checkout
