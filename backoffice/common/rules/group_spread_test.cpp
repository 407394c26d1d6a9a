/*
 * Tests the spreading functions with table cases that check both the exact shares and that they
 * sum to the total. A seeded random run over ShareGroupMoney checks that every column adds up to
 * the set-meal line. Amounts, Texts and Sum convert between literal text, Money vectors and
 * space-joined two-decimal strings.
 */
#include "backoffice/common/rules/group_spread.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/money/money_text.h"

namespace backoffice::common {
namespace {

using platform::money::FormatMoney2;
using platform::money::Money;
using platform::money::ParseMoney;

// Dereferences each ParseMoney result, so every literal must parse.
std::vector<Money> Amounts(std::initializer_list<const char*> texts) {
  std::vector<Money> amounts;
  for (const char* text : texts) amounts.push_back(*ParseMoney(text));
  return amounts;
}

// Joins with single spaces; an empty vector gives an empty string.
std::string Texts(const std::vector<Money>& amounts) {
  std::string joined;
  for (Money amount : amounts) {
    if (!joined.empty()) joined += " ";
    joined += FormatMoney2(amount);
  }
  return joined;
}

Money Sum(const std::vector<Money>& amounts) {
  Money sum;
  for (Money amount : amounts) sum += amount;
  return sum;
}

TEST(SpreadByRatioTest, SharesRoundedToTheFenWithTheRestOnTheLast) {
  struct Case {
    const char* total;
    std::vector<Money> bases;
    const char* want;
  };
  const Case cases[] = {
      // Members of 10, 20 and 30 sold for 48: ratio 0.80.
      {"48", Amounts({"10", "20", "30"}), "8.00 16.00 24.00"},
      // Ratio 10/30 is cut to 0.33 first; the last absorbs the difference.
      {"10", Amounts({"10", "10", "10"}), "3.30 3.30 3.40"},
      // All members priced 0: equal shares.
      {"10", Amounts({"0", "0", "0"}), "3.33 3.33 3.34"},
      {"50", Amounts({"0", "0", "0"}), "16.67 16.67 16.66"},
      // One member takes everything.
      {"12.34", Amounts({"5"}), "12.34"},
      // Nothing to spread.
      {"0", Amounts({"10", "20"}), "0.00 0.00"},
      // A returned set meal spreads negative money the same way.
      {"-48", Amounts({"10", "20", "30"}), "-8.00 -16.00 -24.00"},
      // The share of 1.5 x 0.67 = 1.005 rounds half up to 1.01.
      {"2", Amounts({"1.5", "1.5"}), "1.01 0.99"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total);
    const std::vector<Money> shares =
        SpreadByRatio(*ParseMoney(c.total), c.bases);
    EXPECT_EQ(Texts(shares), c.want);
    // The remainder on the last share is what makes this sum check hold in every case, including a
    // negative total.
    EXPECT_EQ(Sum(shares), *ParseMoney(c.total));
  }
  // No bases give no shares, even for a nonzero total.
  EXPECT_TRUE(SpreadByRatio(Money::FromYuan(5), {}).empty());
}

TEST(SpreadAmountTest, SpreadsByTheMemberSubtotals) {
  struct Case {
    const char* amount;
    const char* whole;
    std::vector<Money> subtotals;
    const char* want;
  };
  // With subtotals 10, 20 and 0 the ratio is 0.10, and the last member still takes the rest, 3 - 1
  // - 2 = 0.
  const Case cases[] = {
      // A discount of 4.8 on a line of 48: ratio 0.10.
      {"4.8", "48", Amounts({"8", "16", "24"}), "0.80 1.60 2.40"},
      // Members with a subtotal of 0 keep 0, but the last takes the rest.
      {"3", "30", Amounts({"0", "10", "20"}), "0.00 1.00 2.00"},
      {"3", "30", Amounts({"10", "20", "0"}), "1.00 2.00 0.00"},
      {"0", "48", Amounts({"8", "16", "24"}), "0.00 0.00 0.00"},
      // Without a line subtotal the last line carries the whole amount.
      {"5", "0", Amounts({"0", "0"}), "0.00 5.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.amount) + " over " + c.whole);
    const std::vector<Money> shares =
        SpreadAmount(*ParseMoney(c.amount), *ParseMoney(c.whole), c.subtotals);
    EXPECT_EQ(Texts(shares), c.want);
    EXPECT_EQ(Sum(shares), *ParseMoney(c.amount));
  }
}

TEST(ShareGroupMoneyTest, EveryColumnAddsUpToTheSetMealLine) {
  std::mt19937 random(20240105);  // fixed seed: the same cases every run
  std::uniform_int_distribution<int> fen(0, 50000);
  std::uniform_int_distribution<int> count(1, 7);
  // 200 rounds, each with 1 to 7 members.
  for (int round = 0; round < 200; ++round) {
    std::vector<Money> list_values(static_cast<std::size_t>(count(random)));
    for (Money& value : list_values) {
      // Every tenth round has all list values 0, which exercises the equal-share path of
      // SpreadByRatio.
      value = round % 10 == 0 ? Money() : Money::FromFen(fen(random));
    }
    GroupDishMoney money;
    // The +1 keeps the subtotal nonzero, so the money is always spread rather than cleared.
    money.subtotal = Money::FromFen(fen(random) + 1);
    money.actual_pay = Money::FromFen(fen(random));
    money.discount = Money::FromFen(fen(random) / 10);
    money.favour = Money::FromFen(fen(random) / 10);
    // Rounding falls between -25 and 24 fen, so both signs occur.
    money.rounding = Money::FromFen(fen(random) % 50 - 25);
    money.vip_favour = Money::FromFen(fen(random) / 20);
    const std::vector<MemberMoney> members =
        ShareGroupMoney(money, list_values);
    ASSERT_EQ(members.size(), list_values.size());
    GroupDishMoney sum;
    for (const MemberMoney& m : members) {
      EXPECT_EQ(m.Dish_BusinessMoney, m.Dish_SubTotal);
      sum.subtotal += m.Dish_SubTotal;
      sum.actual_pay += m.Dish_ActualPay;
      sum.discount += m.Dish_DiscountMoney;
      sum.favour += m.Dish_FavourMoney;
      sum.rounding += m.Dish_RoundingMoney;
      sum.vip_favour += m.VipFavMoney;
    }
    // Placed after the member loop, so it labels only the sum checks with the round number.
    SCOPED_TRACE(round);
    EXPECT_EQ(sum.subtotal, money.subtotal);
    EXPECT_EQ(sum.actual_pay, money.actual_pay);
    EXPECT_EQ(sum.discount, money.discount);
    EXPECT_EQ(sum.favour, money.favour);
    EXPECT_EQ(sum.rounding, money.rounding);
    EXPECT_EQ(sum.vip_favour, money.vip_favour);
  }
}

TEST(ShareGroupMoneyTest, ASubtotalOfZeroClearsAllMemberMoney) {
  GroupDishMoney money;
  money.actual_pay = Money::FromYuan(10);  // ignored without a subtotal
  money.discount = Money::FromYuan(1);
  const std::vector<MemberMoney> members =
      ShareGroupMoney(money, Amounts({"10", "20"}));
  ASSERT_EQ(members.size(), 2u);
  // Each member must equal a default MemberMoney, with all seven columns at zero.
  for (const MemberMoney& m : members) EXPECT_EQ(m, MemberMoney{});
}

}  // namespace
}  // namespace backoffice::common
