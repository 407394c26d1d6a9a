#include "gateway/pay/pay_money.h"

#include <gtest/gtest.h>

namespace gateway::pay {
namespace {

TEST(YuanTextToFenTest, ParsesDecimalsAndCutsToWholeFen) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> fen;
  };
  const Case cases[] = {
      {"12.345", 1234},  // cut, not rounded
      {"0.019", 1},
      {"0.29", 29},        // exact as a decimal, 28 through a double
      {"12.34999", 1234},  // digits past the fen never round up
      {"12.5", 1250},
      {"3", 300},
      {" 7.10 ", 710},
      {"-1.505", -150},
      {"21474836.47", 2147483647},  // the largest amount
      {"21474836.48", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"1e2", std::nullopt},
      {"1,5", std::nullopt},
      {"0.2.9", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(YuanTextToFen(c.text), c.fen);
  }
}

TEST(FenToYuanTextTest, WritesNoTrailingZeros) {
  EXPECT_EQ(FenToYuanText(1250), "12.5");
  EXPECT_EQ(FenToYuanText(1), "0.01");
  EXPECT_EQ(FenToYuanText(100), "1");
  EXPECT_EQ(FenToYuanText(29), "0.29");
  EXPECT_EQ(FenToYuanText(0), "0");
  EXPECT_EQ(ShortYuanText("12.50"), "12.5");
  EXPECT_EQ(ShortYuanText("n/a"), "n/a");
}

TEST(DiscountYuanTextTest, IsFixedPoint) {
  EXPECT_EQ(DiscountYuanText(1000, "9.5"), "0.5");
  EXPECT_EQ(DiscountYuanText(30, "0.1"),
            "0.2");  // 0.3 - 0.1 in a double is not
  EXPECT_EQ(DiscountYuanText(1000, "9.495"), "0.505");
  EXPECT_EQ(DiscountYuanText(1000, "10"), "0");
  EXPECT_EQ(DiscountYuanText(1000, "-"), "10");  // no number counts as 0
}

}  // namespace
}  // namespace gateway::pay
