/*
 * Checks the collection money against hand-worked numbers: the line sort of SumCollectLines, the
 * discount, service and rounding of ComputeCollectTotals, the table-set spread, and the per-line
 * shares and leftovers of CollectBillLines. Cases are tables of decimal texts compared after
 * FormatMoney2, so every expectation is an exact two-place string. Line builds a charged,
 * discountable line, and Column joins one Money field of all lines into a single comparable text.
 */
#include "backoffice/summary/collect_totals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backoffice/summary/collect_lines.h"
#include "platform/money/money_text.h"

namespace backoffice::summary {
namespace {

using platform::money::FormatMoney2;
using platform::money::Money;
using platform::money::ParseMoney;
using platform::money::ParseQuantity;

Money Yuan(const char* text) { return *ParseMoney(text); }

// A charged, discountable line of `amount` x `price` (both decimal texts).
CollectLine Line(const char* amount, const char* price) {
  CollectLine line;
  line.Dish_Amount = *ParseQuantity(amount);
  line.Dish_Price = Yuan(price);
  line.Dish_OriginalPrice = Yuan(price);
  line.Dish_IfDiscount = true;
  line.Dish_IfRounding = true;
  return line;
}

// The pointer to member picks the column, so one helper compares any Money field; an empty vector
// gives "".
std::string Column(const std::vector<CollectLine>& lines,
                   Money CollectLine::*column) {
  std::string joined;
  for (const CollectLine& line : lines) {
    if (!joined.empty()) joined += " ";
    joined += FormatMoney2(line.*column);
  }
  return joined;
}

TEST(SumCollectLinesTest, SortsEachLineIntoItsSums) {
  // Subtotals are 38, 3, 20, 10, 10 (free) and 100 (table-set); OddDishMoney 71 = 38 + 3 + 20 +
  // 10, while the free 10 goes to LargessMoney and the 100 to TableSetBase.
  std::vector<CollectLine> lines = {Line("1", "38"), Line("2", "1.5"),
                                    Line("1", "20"), Line("1", "10"),
                                    Line("2", "5"),  Line("1", "100")};
  lines[0].Dish_IfCalcService = 1;   // discountable, with service
  lines[1].Dish_IfDiscount = false;  // not discountable
  lines[1].Dish_IfCalcService = 1;
  lines[2].dishdiscount = true;  // its own 85 %: 3.00 off
  lines[2].Dish_DisCount = 85;
  lines[3].ifNotAllBillDst = true;  // out of the whole-bill discount
  lines[4].Dish_Statue_Free = 1;    // given free
  lines[5].Dish_Statue_TableSet = 1;
  for (CollectLine& line : lines) {
    // SumCollectLines only reads the subtotals and business money, so the test fills them itself
    // as price times amount.
    line.Dish_SubTotal =
        platform::money::MulQuantity(line.Dish_Price, line.Dish_Amount);
    line.Dish_BusinessMoney = line.Dish_SubTotal;
  }
  // SP17 puts every charged line into CanUseTicketTotal, although Line leaves CanUseTicketConsume
  // false.
  const TCollectTotals t = SumCollectLines(lines, Yuan("300"), {.SP17 = true});
  EXPECT_EQ(t.TableSetCount, 1);
  EXPECT_EQ(FormatMoney2(t.TableSetBase), "100.00");
  EXPECT_EQ(FormatMoney2(t.TotalMealMoney), "381.00");  // 300 + all but 100
  EXPECT_EQ(FormatMoney2(t.LargessMoney), "10.00");
  EXPECT_EQ(FormatMoney2(t.OddDishMoney), "71.00");
  EXPECT_EQ(FormatMoney2(t.dishdstmoney), "3.00");
  EXPECT_EQ(FormatMoney2(t.AllDisCountMoney), "41.00");   // 38 + 3
  EXPECT_EQ(FormatMoney2(t.DiscountableMoney), "38.00");  // 38
  EXPECT_EQ(FormatMoney2(t.NotDisCountMoney), "13.00");   // 3 + 10
  EXPECT_EQ(FormatMoney2(t.ServiceBase), "41.00");
  EXPECT_EQ(FormatMoney2(t.CanUseTicketTotal), "71.00");
}

TEST(ComputeCollectTotalsTest, DiscountServiceAndRounding) {
  struct Case {
    const char* why;
    int rate;
    bool all;
    int service_rate;
    int mode;
    CollectSwitches switches;
    const char* discount;
    const char* service;
    const char* actual;
    const char* rounding;
  };
  // Charged 100 (80 discountable, 20 not), service base 55.
  const Case cases[] = {
      {"no discount at 100",
       100,
       false,
       0,
       7,
       {},
       "0.00",
       "0",
       "100.00",
       "0.00"},
      {"partial: the discountable part only",
       85,
       false,
       0,
       7,
       {},
       "12.00",
       "0",
       "88.00",
       "0.00"},
      {"whole bill: every line not excluded",
       85,
       true,
       0,
       7,
       {},
       "15.00",
       "0",
       "85.00",
       "0.00"},
      {"service 10 % of 55 is 5.5, whole yuan half up",
       100,
       false,
       10,
       7,
       {},
       "0.00",
       "6",
       "106.00",
       "0.00"},
      {"SC21: the service is discounted too (5.5 x 0.85 = 4.675)",
       85,
       false,
       10,
       7,
       {.SC21 = true},
       "12.00",
       "5",
       "93.00",
       "0.00"},
      {"SC24: 80 x 0.33 = 26.4 cut to 26",
       67,
       false,
       0,
       7,
       {.SC24 = true},
       "26.00",
       "0",
       "74.00",
       "0.00"},
      {"rate 0: the discountable part pays nothing",
       0,
       false,
       0,
       7,
       {},
       "80.00",
       "0",
       "20.00",
       "0.00"},
      {"mode 3: down to whole yuan",
       89,
       false,
       0,
       3,
       {},
       "8.80",
       "0",
       "91.00",
       "0.20"},
      {"mode 5: up to whole yuan",
       89,
       false,
       0,
       5,
       {},
       "8.80",
       "0",
       "92.00",
       "-0.80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TCollectTotals t;
    // OriginalMoney matches OddDishMoney, and TableMealMoney stays 0, so no table money enters the
    // discount or the service.
    t.OddDishMoney = Yuan("100");
    t.OriginalMoney = Yuan("100");
    t.AllDisCountMoney = Yuan("100");
    t.DiscountableMoney = Yuan("80");
    t.ServiceBase = Yuan("55");
    TCollectParams params;
    params.DiscountRate = c.rate;
    params.AllDisCount = c.all;
    params.ServiceRate = c.service_rate;
    params.PrecisionMode = c.mode;
    // Worked for mode 3: rate 89 takes 80 x 0.11 = 8.80 off, and the payable 100 - 8.80 = 91.20
    // rounds down to 91.00 with 0.20 rounding; mode 5 rounds up to 92.00 with -0.80.
    ComputeCollectTotals(params, c.switches, t);
    EXPECT_EQ(FormatMoney2(t.DisCountMoney), c.discount);
    EXPECT_EQ(platform::money::FormatMoney(t.ServiceMoney), c.service);
    EXPECT_EQ(FormatMoney2(t.Actualpay), c.actual);
    EXPECT_EQ(FormatMoney2(t.RoundingMoney), c.rounding);
  }
}

TEST(ComputeCollectTotalsTest, TableSetMoneyJoinsTheBasesItsSwitchesName) {
  TCollectTotals t;
  t.OddDishMoney = Yuan("100");
  t.OriginalMoney = Yuan("100");
  t.AllDisCountMoney = Yuan("100");
  t.DiscountableMoney = Yuan("100");
  t.ServiceBase = Yuan("100");
  t.LargessMoney = Yuan("30");
  TCollectParams params;
  params.TableMealMoney = Yuan("200");
  params.DiscountRate = 90;
  params.ServiceRate = 10;
  // SC02 makes the base 100 + 200 = 300, so 10 % off is 30; SC03 makes the service 10 % of 200 +
  // 100 = 30; Actualpay is 100 + 200 + 30 - 30 = 300.
  ComputeCollectTotals(params, {.SC02 = true, .SC03 = true, .SC23 = true}, t);
  EXPECT_EQ(FormatMoney2(t.CanDisCountMoney), "300.00");
  EXPECT_EQ(FormatMoney2(t.DisCountMoney), "30.00");
  EXPECT_EQ(FormatMoney2(t.ServiceMoney), "30.00");
  // Original 100 + service 30 + table money 200 + largess 30 (SC23).
  EXPECT_EQ(FormatMoney2(t.Businessmoney), "360.00");
  EXPECT_EQ(FormatMoney2(t.Actualpay), "300.00");
}

TEST(SpreadTableSetMoneyTest, TheLinesAddUpToTheTableMoney) {
  struct Case {
    const char* why;
    std::vector<const char*> prices;
    const char* money;
    const char* want;
  };
  // In each case the table-set subtotals add up to the table money: 83 + 83 + 84 = 250, 133 +
  // 66.50 + 40.50 = 240, and 16.67 + 16.67 + 16.66 = 50.
  const Case cases[] = {
      {"ratio 1.00, rest 0",
       {"100", "100", "100"},
       "300",
       "100.00 100.00 100.00"},
      {"ratio 0.83: the last takes the rest",
       {"100", "100", "100"},
       "250",
       "83.00 83.00 84.00"},
      {"more than the base: ratio 1.33",
       {"100", "50", "30"},
       "240",
       "133.00 66.50 40.50"},
      {"bases of 0: equal shares", {"0", "0", "0"}, "50", "16.67 16.67 16.66"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<CollectLine> lines;
    for (const char* price : c.prices) {
      lines.push_back(Line("1", price));
      lines.back().Dish_Statue_TableSet = 1;
      lines.back().Dish_Statue_Free = 1;  // cleared by the spread
    }
    // A charged line placed between the table-set lines checks that the spread skips it and still
    // gives the rest to the last table-set line; it is erased before the columns are compared.
    lines.insert(lines.begin() + 1, Line("1", "9"));  // not a table-set line
    TCollectParams params;
    params.CollectType = CollectKind::kGroup;
    params.TableMealMoney = Yuan(c.money);
    // The spread gets the totals that the sum pass gives these very lines, with TableSetCount 3.
    const TCollectTotals totals = SumCollectLines(lines, Yuan(c.money), {});
    SpreadTableSetMoney(lines, params, totals);
    lines.erase(lines.begin() + 1);
    EXPECT_EQ(Column(lines, &CollectLine::Dish_SubTotal), c.want);
    EXPECT_EQ(Column(lines, &CollectLine::Dish_ActualPay), c.want);
    for (const CollectLine& line : lines) EXPECT_EQ(line.Dish_Statue_Free, 0);
  }
}

TEST(SpreadTableSetMoneyTest, NoTableSetLinesLeaveNothingToShare) {
  std::vector<CollectLine> lines = {Line("1", "9")};
  TCollectParams params;
  params.CollectType = CollectKind::kGroup;
  params.TableMealMoney = Yuan("100");
  // A group bill with table money but no table-set line: the one charged line keeps the zero
  // subtotal that Line gives it.
  const TCollectTotals totals = SumCollectLines(lines, Yuan("100"), {});
  SpreadTableSetMoney(lines, params, totals);  // no division by zero lines
  EXPECT_EQ(FormatMoney2(lines[0].Dish_SubTotal), "0.00");
}

TEST(CollectBillLinesTest, LeftoversLandOnTheFirstLinesWithMoneyLeft) {
  struct Case {
    const char* why;
    std::vector<CollectLine> lines;
    TCollectParams params;
    const char* actual_pay;
    const char* discount;
    const char* rounding;
  };
  TCollectParams ninety;
  ninety.DiscountRate = 90;
  ninety.AllDisCount = true;
  TCollectParams down;
  down.PrecisionMode = 3;
  // Only the middle line may round, and its 0.30 is less than the 0.80 that rounding 20.80 down to
  // 20 removes.
  std::vector<CollectLine> no_rounding_first = {
      Line("1", "12.5"), Line("1", "0.3"), Line("1", "8")};
  no_rounding_first[0].Dish_IfRounding = false;
  no_rounding_first[2].Dish_IfRounding = false;
  std::vector<CollectLine> own_first = {Line("1", "1.55"), Line("1", "1.55"),
                                        Line("1", "1.55")};
  own_first[0].dishdiscount = true;
  own_first[0].Dish_DisCount = 50;
  const Case cases[] = {
      // 4.65 x 10 % = 0.47, the shares 0.16 x 3 = 0.48: the first line
      // gives 0.01 back.
      {"discount shares over the total",
       {Line("1", "1.55"), Line("1", "1.55"), Line("1", "1.55")},
       ninety,
       "1.40 1.39 1.39",
       "0.15 0.16 0.16",
       "0.00 0.00 0.00"},
      // A line with its own discount takes no share and no leftover:
      // 3.10 x 10 % = 0.31, the shares 0.16 + 0.16 = 0.32.
      {"leftover skips the line with its own discount", own_first, ninety,
       "0.77 1.40 1.39", "0.78 0.15 0.16", "0.00 0.00 0.00"},
      // 20.80 down to 20: the rounding line gives what it has (0.30), the
      // first line with money takes the other 0.50.
      {"rounding beyond the rounding lines", no_rounding_first, down,
       "12.00 0.00 8.00", "0.00 0.00 0.00", "0.50 0.30 0.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<CollectLine> lines = c.lines;
    const TCollectTotals totals = CollectBillLines(lines, c.params, {});
    EXPECT_EQ(Column(lines, &CollectLine::Dish_ActualPay), c.actual_pay);
    EXPECT_EQ(Column(lines, &CollectLine::Dish_DisCountMoney), c.discount);
    EXPECT_EQ(Column(lines, &CollectLine::Dish_RoundingMoney), c.rounding);
    Money paid;
    // The line payments must add up to the header's Actualpay to the cent, wherever the leftovers
    // were moved.
    for (const CollectLine& line : lines) paid += line.Dish_ActualPay;
    EXPECT_EQ(FormatMoney2(paid), FormatMoney2(totals.Actualpay));
  }
}

TEST(CollectBillLinesTest, MemberPricesOnTheirDishAndUnitOnly) {
  std::vector<CollectLine> lines = {Line("2", "38"), Line("1", "5"),
                                    Line("1", "30")};
  lines[0].VipPrice = Yuan("34.2");
  lines[2].VipPrice = Yuan("20");  // priced by hand: no member price
  lines[2].Dish_ModifyedDishPrice = true;
  lines[2].Dish_OriginalPrice = Yuan("38");
  TCollectParams params;
  params.CollectType = CollectKind::kMember;
  const TCollectTotals totals = CollectBillLines(lines, params, {});
  EXPECT_EQ(Column(lines, &CollectLine::Dish_Price), "34.20 5.00 30.00");
  EXPECT_EQ(Column(lines, &CollectLine::Dish_SubTotal), "68.40 5.00 30.00");
  EXPECT_EQ(Column(lines, &CollectLine::Dish_BusinessMoney),
            "76.00 5.00 30.00");
  EXPECT_EQ(Column(lines, &CollectLine::VipFavMoney), "7.60 0.00 0.00");
  EXPECT_EQ(FormatMoney2(totals.VipFavTotal), "7.60");
  EXPECT_EQ(FormatMoney2(totals.Actualpay), "103.40");
}

TEST(CollectBillLinesTest, FreeLinesPayNothing) {
  // At rate 80 only the 38 line gives 7.60 and pays 30.40. The free line pays nothing either way,
  // and LargessMoney is its 2 x 5 = 10. SC23 only puts that 10.00 into its subtotal and the
  // turnover (38 + 10 = 48).
  std::vector<CollectLine> lines = {Line("1", "38"), Line("2", "5")};
  lines[1].Dish_Statue_Free = 1;
  lines[1].dishdiscount = true;  // a free line's own rate takes nothing off
  lines[1].Dish_DisCount = 50;
  struct Case {
    CollectSwitches switches;
    const char* subtotal;
    const char* business;
  };
  for (const Case& c : {Case{{}, "38.00 0.00", "38.00"},
                        Case{{.SC23 = true}, "38.00 10.00", "48.00"}}) {
    SCOPED_TRACE(c.switches.SC23);
    std::vector<CollectLine> collected = lines;
    TCollectParams params;
    params.DiscountRate = 80;
    params.AllDisCount = true;
    const TCollectTotals totals =
        CollectBillLines(collected, params, c.switches);
    EXPECT_EQ(Column(collected, &CollectLine::Dish_SubTotal), c.subtotal);
    EXPECT_EQ(Column(collected, &CollectLine::Dish_ActualPay), "30.40 0.00");
    EXPECT_EQ(Column(collected, &CollectLine::Dish_DisCountMoney), "7.60 0.00");
    // The free line's own rate is left as it was, even though it takes nothing off.
    EXPECT_EQ(collected[1].Dish_DisCount, 50);
    EXPECT_EQ(FormatMoney2(totals.LargessMoney), "10.00");
    EXPECT_EQ(FormatMoney2(totals.Businessmoney), c.business);
    EXPECT_EQ(FormatMoney2(totals.Actualpay), "30.40");
  }
}

}  // namespace
}  // namespace backoffice::summary
