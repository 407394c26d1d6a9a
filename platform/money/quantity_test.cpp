/*
 * Tests Money-by-Quantity arithmetic and Quantity text. Each test checks half-away-from-zero
 * rounding on both signs, the 128-bit intermediate that lets large products fit, and the
 * exceptions for zero divisors and overflowing results.
 */
#include "platform/money/quantity.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>

#include "platform/money/money_text.h"

namespace platform::money {
namespace {

TEST(MulQuantityTest, RoundsHalfAwayFromZeroToTheUnit) {
  struct Case {
    std::int64_t price_units;
    std::int64_t quantity_units;  // 1 = 10000 units
    std::int64_t want_units;
  };
  // 1.2345 x 0.5 is 12345 * 5000 / 10000 = 6172.5 units, which rounds to 6173.
  const Case cases[] = {
      {123500, 5000, 61750},  // 12.35 x 0.5 kg = 6.175, exact
      {12345, 5000, 6173},    // 1.2345 x 0.5 = 0.61725: tie away from zero
      {-12345, 5000, -6173},  // ... negative price
      {12345, -5000, -6173},  // ... negative quantity (a returned dish)
      {12343, 5000, 6172},    // 0.61715 -> 0.6172
      {10000, 3333, 3333},    // 1 x 0.3333
      {29000, 30000, 87000},  // 2.9 x 3, whole count
      {0, 12345, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.price_units << " x " << c.quantity_units);
    EXPECT_EQ(MulQuantity(Money::FromUnits(c.price_units),
                          Quantity::FromUnits(c.quantity_units))
                  .units(),
              c.want_units);
  }
}

TEST(MulPercentTest, TakesThePercentOfTheAmount) {
  struct Case {
    const char* amount;
    const char* percent;
    const char* want;
  };
  // For "33.33" x "12.5" %, 333300 * 125000 / 1000000 = 41662.5 units rounds to 41663, which is
  // 4.1663.
  const Case cases[] = {
      {"100", "85", "85"},         // a discount rate of 85 %
      {"12.35", "10", "1.235"},    // service 10 %
      {"0.0005", "10", "0.0001"},  // 0.00005: tie away from zero
      {"-0.0005", "10", "-0.0001"},
      {"33.33", "12.5", "4.1663"},  // 4.166250 -> tie away
      {"1", "0", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.amount << " x " << c.percent << "%");
    EXPECT_EQ(MulPercent(*ParseMoney(c.amount), *ParseQuantity(c.percent)),
              *ParseMoney(c.want));
  }
}

TEST(MulDivTest, UsesAWideIntermediate) {
  // 900 trillion yuan x 3 / 4 overflows 64 bits in the product only.
  const Money large = Money::FromYuan(900'000'000'000'000);
  EXPECT_EQ(MulDiv(large, 3, 4), Money::FromYuan(675'000'000'000'000));
  // Half a unit rounds away from zero to one unit.
  EXPECT_EQ(MulDiv(Money::FromUnits(1), 1, 2).units(), 1);  // tie
  EXPECT_EQ(MulDiv(Money::FromUnits(1), 1, -2).units(),
            -1);  // negative divisor
  // 10 / 3 = 3.33 units rounds down to 3.
  EXPECT_EQ(MulDiv(Money::FromUnits(10), 1, 3).units(), 3);
  EXPECT_THROW((void)MulDiv(large, 1, 0), std::domain_error);
  // The quotient, not only the product, is too large here, so std::overflow_error is thrown.
  EXPECT_THROW((void)MulDiv(large, 100, 1), std::overflow_error);
  // Doubling 9e18 units passes the int64 range.
  EXPECT_THROW((void)MulQuantity(large, Quantity::FromInteger(2)),
               std::overflow_error);
}

TEST(DivQuantityTest, FindsTheUnitPrice) {
  EXPECT_EQ(DivQuantity(*ParseMoney("6.175"), *ParseQuantity("0.5")),
            *ParseMoney("12.35"));
  EXPECT_EQ(DivQuantity(*ParseMoney("10"), *ParseQuantity("3")),
            *ParseMoney("3.3333"));
  // -200000 * 10000 / 30000 = -66666.67 units rounds away from zero to -66667.
  EXPECT_EQ(DivQuantity(*ParseMoney("-20"), *ParseQuantity("3")),
            *ParseMoney("-6.6667"));
  EXPECT_THROW((void)DivQuantity(Money::FromYuan(1), Quantity()),
               std::domain_error);
}

TEST(QuantityTextTest, ParsesAndFormatsLikeMoney) {
  EXPECT_EQ(ParseQuantity("0.5")->units(), 5000);
  EXPECT_EQ(ParseQuantity("-2")->units(), -20000);
  // The fifth decimal 5 rounds up to one unit.
  EXPECT_EQ(ParseQuantity("0.00005")->units(), 1);
  EXPECT_FALSE(ParseQuantity("half").has_value());
  EXPECT_FALSE(ParseQuantity("").has_value());
  EXPECT_EQ(FormatQuantity(Quantity::FromUnits(5000)), "0.5");
  EXPECT_EQ(FormatQuantity(Quantity::FromInteger(2)), "2");
  EXPECT_EQ(FormatQuantity(Quantity::FromUnits(-12345)), "-1.2345");
}

}  // namespace
}  // namespace platform::money
