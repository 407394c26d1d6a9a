#include "platform/money/money_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace platform::money {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(ParseMoneyTest, ReadsDecimalYuanTexts) {
  struct Case {
    const char* text;
    std::int64_t units;  // 1 yuan = 10000 units
  };
  const Case cases[] = {
      {"0.29", 2900},  // 29 fen exactly, not 0.28999... as a double
      {"12.5", 125000},
      {"100", 1000000},
      {"-3.75", -37500},  // sign
      {"+3.75", 37500},
      {".5", 5000},           // no whole digits
      {"7.", 70000},          // no decimal digits
      {"  42.1 ", 421000},    // blanks around
      {"0.0001", 1},          // the smallest unit
      {"1.23455", 12346},     // fifth decimal 5: half away from zero
      {"-1.23455", -12346},   // ... on both sides
      {"1.23454999", 12345},  // below the half
      {"0.99999", 10000},     // rounding carries into the whole part
      {"-0", 0},
      {"922337203685477.5807", kMax},
      {"-922337203685477.5808", kMin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<Money> parsed = ParseMoney(c.text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->units(), c.units);
  }
}

TEST(ParseMoneyTest, RefusesGarbageAndOverflow) {
  const char* refused[] = {
      "",
      " ",
      "-",
      ".",
      "+.",
      "abc",
      "12a",
      "1.2.3",
      "1,000",  // thousands separator
      "1e3",
      "0x10",
      "--1",
      "1 2",
      "１２",                  // full-width digits
      "922337203685477.5808",  // one unit past the largest
      "-922337203685477.5809",
      "922337203685477.58075",  // rounds past the largest
      "99999999999999999999999",
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseMoney(text).has_value());
  }
}

TEST(FormatMoney2Test, RoundsHalfAwayFromZero) {
  struct Case {
    std::int64_t units;
    const char* want;
  };
  const Case cases[] = {
      {15250, "1.53"},    // 1.525: half goes away from zero
      {-15250, "-1.53"},  // ... on both sides
      {15249, "1.52"},    // just below the half
      {-15249, "-1.52"},
      {2900, "0.29"},  // exact as a decimal, not as a double
      {0, "0.00"},
      {-49, "0.00"},  // -0.0049 shows no minus sign
      {-50, "-0.01"},
      {1000000, "100.00"},
      {kMax, "922337203685477.58"},
      {kMin, "-922337203685477.58"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.units);
    EXPECT_EQ(FormatMoney2(Money::FromUnits(c.units)), c.want);
  }
}

TEST(FormatMoneyTest, WritesTheShortestText) {
  struct Case {
    std::int64_t units;
    const char* want;
  };
  const Case cases[] = {
      {125000, "12.5"},
      {1000000, "100"},
      {2900, "0.29"},
      {-5000, "-0.5"},
      {1, "0.0001"},
      {0, "0"},
      {123456789012345678, "12345678901234.6"},  // 15 significant digits
      {99999999999999999, "10000000000000"},     // rounding carries
      {-99999999999999999, "-10000000000000"},
      {kMax, "922337203685478"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.units);
    EXPECT_EQ(FormatMoney(Money::FromUnits(c.units)), c.want);
  }
}

TEST(FormatMoneyFixedTest, WritesTheAskedDecimals) {
  struct Case {
    std::int64_t units;
    int decimals;
    const char* want;
  };
  const Case cases[] = {
      {15000, 0, "2"},  // 1.5 rounds away from zero
      {-15000, 0, "-2"},      {14999, 0, "1"},
      {12345, 1, "1.2"},      {12500, 1, "1.3"},
      {12345, 3, "1.235"},  // 1.2345: the tie goes up
      {-12345, 3, "-1.235"},  {12345, 4, "1.2345"},
      {12345, 6, "1.234500"},  // beyond the fourth decimal: zeros
      {-4, 3, "0.000"},       {0, 0, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.units << " at " << c.decimals);
    EXPECT_EQ(FormatMoneyFixed(Money::FromUnits(c.units), c.decimals), c.want);
  }
}

TEST(MoneyTextTest, FormsReadBackToTheSameAmount) {
  const std::int64_t amounts[] = {0,      1,          -1,   2900,
                                  125000, -987654321, kMax, kMin};
  for (const std::int64_t units : amounts) {
    SCOPED_TRACE(units);
    const Money amount = Money::FromUnits(units);
    EXPECT_EQ(ParseMoney(FormatMoneyFixed(amount, 4)), amount);
  }
}

}  // namespace
}  // namespace platform::money
