/*
 * Checks ComputeBillTotals case by case against amounts written as yuan texts. It covers which
 * lines each discount base takes, lines with their own rate, free and table-set lines, and the
 * service charge's rounding and switches. It also covers each precision mode and the ticket and
 * points sums. Small builders make one-portion lines whose price, original price, subtotal and
 * business money are the same amount, and entries holding the rate texts as a cashier would type
 * them.
 */
#include "backoffice/checkout/bill_totals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/money/money_text.h"

namespace backoffice::checkout {
namespace {

using platform::money::Money;
using platform::money::Quantity;

// Only for texts that parse as money, since the parse result is dereferenced.
Money Yuan(const char* text) { return *platform::money::ParseMoney(text); }

// An ordinary line of one portion.
TotalsLine Line(const char* subtotal, bool discount_allowed = true) {
  TotalsLine line;
  line.Dish_Amount = Quantity::FromInteger(1);
  line.Dish_Price = Yuan(subtotal);
  line.Dish_OriginalPrice = Yuan(subtotal);
  line.Dish_SubTotal = Yuan(subtotal);
  line.Dish_BusinessMoney = Yuan(subtotal);
  line.Dish_IfDiscount = discount_allowed;
  return line;
}

TotalsLine ServiceLine(const char* subtotal) {
  TotalsLine line = Line(subtotal);
  line.Dish_IfCalcService = true;
  return line;
}

// Defaults: no 全单折, service rate "0" and no table-set price.
TotalsEntry Rates(const char* discount, bool whole_bill = false,
                  const char* service = "0") {
  TotalsEntry entry;
  entry.edtDiscountRate = discount;
  entry.ckbxDisCount = whole_bill;
  entry.edtServiceRate = service;
  return entry;
}

// Each case checks the whole-bill discount and the due. A rate that is no number or lies outside
// 0-100 falls back to 100, which gives no discount.
TEST(ComputeBillTotalsTest, DiscountBases) {
  struct Case {
    const char* why;
    std::vector<TotalsLine> lines;
    TotalsEntry entry;
    TotalsRules rules;
    const char* discount;
    const char* due;
  };
  TotalsRules sc02;
  sc02.SC02 = true;
  TotalsRules sc24;
  sc24.SC24 = true;
  TotalsEntry with_table_meal = Rates("90");
  with_table_meal.FTableMealMoney = Yuan("200");
  TotalsLine not_whole_bill = Line("40");
  not_whole_bill.ifNotAllBillDst = true;
  // In the third case the 40 line goes to the not-discounted sum, so the base is 100 and the due
  // is 140 - 50 = 90. In the SC02 case, 100 plus the table-set 200 at rate 90 gives 30 off and a
  // due of 270.
  const Case cases[] = {
      {"rate 80 on the discountable line only",
       {Line("100"), Line("50", false)},
       Rates("80"),
       {},
       "20.00",
       "130.00"},
      {"全单折 takes the line without discount in",
       {Line("100"), Line("50", false)},
       Rates("80", true),
       {},
       "30.00",
       "120.00"},
      {"a line never in a whole-bill discount stays out of both bases",
       {Line("100"), not_whole_bill},
       Rates("50", true),
       {},
       "50.00",
       "90.00"},
      {"SC02: the table-set price joins the base",
       {Line("100")},
       with_table_meal,
       sc02,
       "30.00",
       "270.00"},
      {"SC24: whole yuan, 17.85 -> 17.00",
       {Line("178.50")},
       Rates("90"),
       sc24,
       "17.00",
       "161.50"},
      {"a rate that is no number counts as 100",
       {Line("100")},
       Rates("abc"),
       {},
       "0.00",
       "100.00"},
      {"a rate above 100 counts as 100",
       {Line("100")},
       Rates("150"),
       {},
       "0.00",
       "100.00"},
      {"a negative rate counts as 100",
       {Line("100")},
       Rates("-5"),
       {},
       "0.00",
       "100.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const BillTotals t = ComputeBillTotals(c.lines, c.entry, c.rules);
    EXPECT_EQ(platform::money::FormatMoney2(t.FDiscountMoney), c.discount);
    EXPECT_EQ(platform::money::FormatMoney2(t.FDueAmount), c.due);
  }
}

TEST(ComputeBillTotalsTest, LineDiscountFreeAndTableSetLines) {
  TotalsLine own_rate = Line("33.33");
  own_rate.dishdiscount = true;
  own_rate.Dish_Discount = 90;
  TotalsLine free_line = Line("20");
  free_line.Dish_Statue_Free = true;
  TotalsLine table_set = Line("60");
  table_set.Dish_Statue_TableSet = true;
  TotalsEntry entry = Rates("100");
  entry.FTableMealMoney = Yuan("88");
  // Own rate 33.33 at 90, a free 20, a table-set 60 and an ordinary 10, with a table-set price of
  // 88 and rate 100, so no whole-bill discount.
  const BillTotals t = ComputeBillTotals(
      {own_rate, free_line, table_set, Line("10")}, entry, {});
  EXPECT_EQ(t.FDishDiscountMoney, Yuan("3.33"));  // 3.333 to the fen
  EXPECT_EQ(t.FLargessMoney, Yuan("20"));
  EXPECT_EQ(t.FTotalMealMoney, Yuan("63.33"));  // free counts, table-set not
  EXPECT_EQ(t.FOddDishMoney, Yuan("43.33"));    // the free line does not
  EXPECT_EQ(t.FTableSetCount, 1);
  EXPECT_EQ(t.FTableSetOriginalMoney, Yuan("60"));
  EXPECT_EQ(t.FDueAmount, Yuan("128"));  // 43.33 + 88 - 3.33
  // FOriginalMoney 43.33 plus the table-set price 88. There is no service, and with SC23 off the
  // free 20 stays out.
  EXPECT_EQ(t.FBusinessMoney, Yuan("131.33"));

  TotalsRules sc23;
  sc23.SC23 = true;
  // Only own_rate and free_line here: 33.33 + 88 + the free 20 = 141.33.
  EXPECT_EQ(
      ComputeBillTotals({own_rate, free_line}, entry, sc23).FBusinessMoney,
      Yuan("141.33"));  // free lines count in the turnover
}

TEST(ComputeBillTotalsTest, ServiceChargeToTheWholeYuan) {
  struct Case {
    const char* why;
    const char* base;
    const char* rate;
    TotalsRules rules;
    const char* table_meal;
    const char* service;
  };
  TotalsRules sc03;
  sc03.SC03 = true;
  TotalsRules sc21;
  sc21.SC21 = true;
  // Each case is one service line. 123.40 at 10 % is 12.34, shown as 12. With SC03 the base
  // becomes 100 + 50 = 150, which gives 15.
  const Case cases[] = {
      {"12.34 is shown as 12.00", "123.40", "10", {}, "0", "12.00"},
      {"12.50 goes up to 13.00", "125.00", "10", {}, "0", "13.00"},
      {"SC03 adds the table-set price to the base", "100", "10", sc03, "50",
       "15.00"},
      {"without SC03 the table-set price stays out",
       "100",
       "10",
       {},
       "50",
       "10.00"},
      {"a service rate that is no number is 0", "100", "x", {}, "0", "0.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TotalsEntry entry = Rates("100", false, c.rate);
    entry.FTableMealMoney = Yuan(c.table_meal);
    const BillTotals t =
        ComputeBillTotals({ServiceLine(c.base)}, entry, c.rules);
    EXPECT_EQ(platform::money::FormatMoney2(t.FServiceMoney), c.service);
  }
  // SC21: the service charge gets the discount rate too (10.00 x 80 %).
  const BillTotals discounted =
      ComputeBillTotals({ServiceLine("100")}, Rates("80", false, "10"), sc21);
  EXPECT_EQ(discounted.FServiceMoney, Yuan("8"));
}

TEST(ComputeBillTotalsTest, RoundsTheReceivableByThePrecisionMode) {
  struct Case {
    int mode;
    const char* due;
    const char* rounding;
  };
  // The receivable is 12.35, with no discount or service, and each mode's due plus its rounding
  // gives back 12.35.
  const Case cases[] = {
      {0, "12.40", "-0.05"},  // half up to 0.1
      {1, "12.00", "0.35"},   // half up to the yuan
      {2, "12.30", "0.05"},   // down to 0.1
      {3, "12.00", "0.35"},   // down to the yuan
      {4, "12.40", "-0.05"},  // up to 0.1
      {5, "13.00", "-0.65"},  // up to the yuan
      {7, "12.35", "0.00"},   // no rounding
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    TotalsRules rules;
    rules.PrecisionMode = c.mode;
    const BillTotals t =
        ComputeBillTotals({Line("12.35")}, Rates("100"), rules);
    EXPECT_EQ(platform::money::FormatMoney2(t.FDueAmount), c.due);
    EXPECT_EQ(platform::money::FormatMoney2(t.FRoundingMoney), c.rounding);
  }
}

// The ticket line counts in both ticket sums and the points line only in FCanCumulateMoney. SP17
// then makes every ordinary line ticket-payable: 30 + 20 = 50.
TEST(ComputeBillTotalsTest, TicketAndPointsSums) {
  TotalsLine ticket = Line("30");
  ticket.Dish_IfTicket = true;
  ticket.CanUseTicketConsume = true;
  TotalsLine points = Line("20");
  points.Dish_IfCumulate = true;
  const BillTotals plain =
      ComputeBillTotals({ticket, points}, Rates("100"), {});
  EXPECT_EQ(plain.FTicketTotal, Yuan("30"));
  EXPECT_EQ(plain.FCanUseTicketMoney, Yuan("30"));
  EXPECT_EQ(plain.FCanCumulateMoney, Yuan("20"));
  TotalsRules sp17;
  sp17.SP17 = true;  // every ordinary line may be paid by tickets
  EXPECT_EQ(ComputeBillTotals({ticket, points}, Rates("100"), sp17)
                .FCanUseTicketMoney,
            Yuan("50"));
}

}  // namespace
}  // namespace backoffice::checkout
