#include "backoffice/common/rules/round_money.h"

#include <gtest/gtest.h>

#include "platform/money/money_text.h"

namespace backoffice::common {
namespace {

using platform::money::Money;
using platform::money::ParseMoney;

TEST(RoundMoneyTest, RoundsByPrecisionMode) {
  struct Case {
    int mode;
    const char* amount;
    const char* want;
  };
  const Case cases[] = {
      // Mode 0: half up to 0.1 on the two-decimal text.
      {0, "12.34", "12.3"},
      {0, "12.35", "12.4"},    // a tie goes up
      {0, "12.345", "12.4"},   // its two-decimal text is 12.35
      {0, "12.3449", "12.3"},  // 12.34 at two decimals
      {0, "12.96", "13"},      // carries into the yuan
      // Mode 1: half up to a whole yuan, on the value itself.
      {1, "12.5", "13"},
      {1, "12.49", "12"},
      {1, "12.4999", "12"},  // not first rounded to the fen
      // Mode 2: down to 0.1.
      {2, "12.34", "12.3"},
      {2, "12.39", "12.3"},
      {2, "12.399", "12.4"},  // 12.40 at two decimals
      // Mode 3: down to a whole yuan.
      {3, "12.99", "12"},
      {3, "12.995", "13"},  // 13.00 at two decimals
      // Mode 4: up to 0.1 unless the fen digit is 0.
      {4, "12.31", "12.4"},
      {4, "12.30", "12.3"},
      {4, "12.001", "12"},  // its two-decimal text is 12.00
      {4, "12.004", "12"},
      // Mode 5: up to a whole yuan unless the decimals are "00".
      {5, "12.01", "13"},
      {5, "12.00", "12"},
      {5, "12.004", "12"},
      {5, "12.34", "13"},
      // Whole amounts stay in every mode.
      {0, "12", "12"},
      {4, "12", "12"},
      {5, "0", "0"},
      // Other modes leave the amount alone.
      {6, "12.34", "12.34"},
      {7, "12.34", "12.34"},
      {-1, "12.34", "12.34"},
      {8, "12.3456", "12.3456"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + c.amount);
    EXPECT_EQ(RoundMoney(c.mode, *ParseMoney(c.amount)), *ParseMoney(c.want));
  }
}

TEST(RoundMoneyTest, RoundsNegativeAmountsByTheirMagnitude) {
  struct Case {
    int mode;
    const char* amount;
    const char* want;
  };
  const Case cases[] = {
      {0, "-12.35", "-12.4"},  // the signed text would give -12.2
      {0, "-12.34", "-12.3"},  {1, "-12.5", "-13"},  // the whole part of -12.0
                                                     // would be -12
      {1, "-12.34", "-12"},    {2, "-12.39", "-12.3"}, {3, "-12.99", "-12"},
      {4, "-12.31", "-12.4"},  {5, "-12.34", "-13"},  // the signed text would
                                                      // give -11
      {5, "-0.01", "-1"},      {0, "-0.04", "0"},     // no negative zero
      {7, "-12.34", "-12.34"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + c.amount);
    const Money got = RoundMoney(c.mode, *ParseMoney(c.amount));
    EXPECT_EQ(got, *ParseMoney(c.want));
    // A refund rounds as its sale does.
    EXPECT_EQ(-got, RoundMoney(c.mode, -*ParseMoney(c.amount)));
  }
}

}  // namespace
}  // namespace backoffice::common
