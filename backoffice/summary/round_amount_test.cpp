#include "backoffice/summary/round_amount.h"

#include <gtest/gtest.h>

#include "platform/money/money_text.h"

namespace backoffice::summary {
namespace {

using platform::money::ParseMoney;

TEST(RoundAmountTest, RoundsByPrecisionMode) {
  struct Case {
    int mode;
    const char* amount;
    const char* want;
  };
  const Case cases[] = {
      {0, "12.34", "12.3"},
      {2, "12.34", "12.3"},
      {3, "12.34", "12"},
      {4, "12.34", "12.4"},
      {5, "12.34", "13"},
      {1, "12.34", "12"},
      {0, "12.35", "12.4"},  // a tie goes up
      {4, "12.40", "12.4"},  // last digit 0
      {4, "12.004", "12"},   // two-decimal text 12.00
      {5, "12.004", "12"},
      {1, "12.5", "13"},
      {6, "12.34", "12.34"},  // no rounding
      {7, "12.34", "12.34"},
      // Negative amounts by their magnitude: the signed text would turn
      // -12.34 into -11 in mode 5 and -12.35 into -12.3 in mode 0.
      {5, "-12.34", "-13"},
      {0, "-12.35", "-12.4"},
      {1, "-12.5", "-13"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + c.amount);
    EXPECT_EQ(RoundAmount(c.mode, *ParseMoney(c.amount)), *ParseMoney(c.want));
  }
  for (int mode = 0; mode <= 5; ++mode) {  // no fraction: unchanged
    EXPECT_EQ(RoundAmount(mode, *ParseMoney("12")), *ParseMoney("12"));
  }
}

}  // namespace
}  // namespace backoffice::summary
