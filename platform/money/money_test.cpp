/*
 * Tests Money's rounding and truncation to 0-4 decimals, its split into equal parts and its
 * ordering and magnitude, using tables of unit values.
 */
#include "platform/money/money.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace platform::money {
namespace {

TEST(MoneyTest, RoundsToDecimalsHalfAwayFromZero) {
  struct Case {
    std::int64_t units;
    int decimals;
    std::int64_t rounded;
    std::int64_t truncated;
  };
  // Each row is units, decimals, rounded and truncated: 15250 at 2 decimals uses step 100, so it
  // rounds to (15250 + 50) / 100 * 100 = 15300 and truncates to 15200.
  const Case cases[] = {
      {15250, 2, 15300, 15200},     // 1.525
      {-15250, 2, -15300, -15200},  // -1.525: both away from and toward zero
      {15249, 2, 15200, 15200},
      {15000, 0, 20000, 10000},  // 1.5 to whole yuan
      {-5000, 0, -10000, 0},
      {12345, 4, 12345, 12345},  // four decimals: unchanged
      {12345, 3, 12350, 12340},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.units << " at " << c.decimals);
    const Money amount = Money::FromUnits(c.units);
    EXPECT_EQ(amount.RoundedTo(c.decimals).units(), c.rounded);
    EXPECT_EQ(amount.TruncatedTo(c.decimals).units(), c.truncated);
  }
  // Decimals outside 0-4 throw from StepOf for both rounding directions.
  EXPECT_THROW((void)Money::FromYuan(1).RoundedTo(5), std::invalid_argument);
  EXPECT_THROW((void)Money::FromYuan(1).RoundedTo(-1), std::invalid_argument);
}

TEST(MoneyTest, SplitKeepsEveryUnit) {
  struct Case {
    std::int64_t units;
    std::int64_t parts;
    std::int64_t each;
    std::int64_t remainder;
  };
  const Case cases[] = {
      {100000, 3, 33333, 1},     // 10 yuan in three
      {-100000, 3, -33333, -1},  // the remainder keeps the sign
      {2, 5, 0, 2},
      {0, 4, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.units << " / " << c.parts);
    const Money total = Money::FromUnits(c.units);
    const Money::Split split = total.SplitInto(c.parts);
    EXPECT_EQ(split.each.units(), c.each);
    EXPECT_EQ(split.remainder.units(), c.remainder);
    // Rebuilding the total proves that no unit is lost: 33333 * 3 + 1 = 100000.
    EXPECT_EQ(split.each * c.parts + split.remainder, total);
  }
  EXPECT_THROW((void)Money::FromYuan(1).SplitInto(0), std::invalid_argument);
}

TEST(MoneyTest, ComparesAndTakesMagnitude) {
  const Money a = Money::FromFen(-250);
  const Money b = Money::FromYuan(1);
  // std::min and std::max work through the defaulted three-way comparison.
  EXPECT_EQ(std::min(a, b), a);
  EXPECT_EQ(std::max(a, b), b);
  EXPECT_EQ(a.Abs(), Money::FromFen(250));
  // -250 fen is -25000 units, and adding one yuan (10000) gives -15000.
  EXPECT_EQ((a + b).units(), -15000);
}

}  // namespace
}  // namespace platform::money
