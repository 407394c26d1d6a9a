#include "platform/money/rounded_division.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace platform::money {
namespace {

TEST(DivideRoundedTest, RoundsHalfAwayFromZeroOnBothSides) {
  struct Case {
    std::int64_t numerator, denominator, want;
  };
  const Case cases[] = {
      {7, 2, 4},    // 3.5: half goes up
      {-7, 2, -4},  // -3.5: ... and down, away from zero
      {7, -2, -4},  // the sign of the denominator counts the same
      {-7, -2, 4},  // two signs cancel
      {5, 3, 2},    // 1.67
      {-5, 3, -2},  // -1.67
      {4, 3, 1},    // 1.33
      {-4, 3, -1},  // -1.33: toward zero below the half
      {-1, 3, 0},   // -0.33 is zero, not minus zero or -1
      {0, -5, 0},          {15250, 100, 153},  // 1.525 yuan to the fen
      {-15250, 100, -153},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.numerator << " / " << c.denominator);
    EXPECT_EQ(DivideRounded(c.numerator, c.denominator), c.want);
  }
}

TEST(DivideRoundedTest, DividesProductsBeyondSixtyFourBits) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // 5 x 10^18 x 100 is beyond 64 bits; the quotient is not.
  const __int128 product =
      static_cast<__int128>(5'000'000'000'000'000'000) * 100;
  EXPECT_EQ(DivideRounded(product, 100), 5'000'000'000'000'000'000);
  EXPECT_EQ(DivideRounded(-product, 1000), -500'000'000'000'000'000);
  EXPECT_EQ(DivideRounded(kMax, 1), kMax);
  EXPECT_THROW((void)DivideRounded(static_cast<__int128>(kMax) + 1, 1),
               std::overflow_error);
  // The magnitude counts: -2^63 fits an int64, yet is refused too.
  EXPECT_THROW((void)DivideRounded(-(static_cast<__int128>(kMax) + 1), 1),
               std::overflow_error);
  EXPECT_THROW((void)DivideRounded(1, 0), std::domain_error);
}

}  // namespace
}  // namespace platform::money
