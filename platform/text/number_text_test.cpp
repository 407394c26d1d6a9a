/*
 * Checks the number texts against tables of inputs and expected results, tracing each row so a
 * failure names it. The rows pin the boundaries the code relies on: the switch to E notation at
 * exponent 15, rounding half away from zero on decimal digits, the sign of zero, and rejection of
 * partial, doubly signed, non-finite and out-of-range input.
 */
#include "platform/text/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace platform::text {
namespace {

TEST(FloatToStrTest, ShortestTextAtFifteenDigits) {
  struct Case {
    double value;
    const char* want;
  };
  // 0.1 + 0.2 is 0.30000000000000004 as a double; 15 digits round it to 0.3.
  const Case cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {3, "3"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.3"},  // 15 digits hide the binary error
      {12.35, "12.35"},
      {123456789012345.0, "123456789012345"},  // 15 digits: still fixed
      {1e15, "1E15"},                          // exponent 15: scientific
      {-1.5e20, "-1.5E20"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {1.5e-7, "1.5E-7"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(FloatToStr(c.value), c.want);
  }
}

TEST(FormatFloatFixedTest, RoundsHalfAwayFromZero) {
  struct Case {
    double value;
    int decimals;
    const char* want;
  };
  // 1.525 and 2.675 lie just below the half as doubles, so plain "%.2f" gives 1.52 and 2.67; their
  // 15-digit forms end in 5 and round up.
  const Case cases[] = {
      {1.525, 2, "1.53"},  // 1.52499999... as a double, 1.525 as a decimal
      {-1.525, 2, "-1.53"},
      {2.675, 2, "2.68"},
      {1.524, 2, "1.52"},
      {0.005, 2, "0.01"},  // rounding up from below the first digit kept
      {0.004, 2, "0.00"},
      {-0.004, 2, "0.00"},  // never "-0.00"
      {9.995, 2, "10.00"},  // the carry adds a digit
      {99.5, 0, "100"},
      {12, 2, "12.00"},
      {0, 2, "0.00"},
      {1234567.891, 2, "1234567.89"},
      {1e20, 2, "100000000000000000000.00"},
      {3.14159, 4, "3.1416"},
      {3.5, -1, "4"},  // decimals clamped to 0
      {std::numeric_limits<double>::quiet_NaN(), 2, "NAN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(FormatFloatFixed(c.value, c.decimals), c.want);
  }
}

TEST(StrToFloatDefaultTest, NumbersOrTheDefault) {
  struct Case {
    const char* text;
    double want;
  };
  // Every invalid row expects the fallback -1, which no valid row produces.
  const Case cases[] = {
      {"12.5", 12.5}, {" 3 ", 3},       {"-2", -2},    {"+4", 4},
      {".5", 0.5},    {"5.", 5},        {"1e3", 1000}, {"1.5E-2", 0.015},
      {"", -1},       {" ", -1},        {"abc", -1},   {"1,5", -1},
      {"1.2.3", -1},  {"--1", -1},      {"+-1", -1},   {"1e", -1},
      {"inf", -1},    {"nan", -1},      {"0x10", -1},  {"1e999", -1},
      {"12\n", -1},   {"\xD6\xD0", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StrToFloatDefault(c.text, -1), c.want);
  }
  // A hundred thousand nines overflow a double; the long fraction below shows that digits beyond
  // double precision parse like a shorter text.
  EXPECT_EQ(StrToFloatDefault(std::string(100000, '9'), -1), -1);  // overflow
  EXPECT_EQ(StrToFloatDefault("0." + std::string(100000, '1'), -1),
            StrToFloatDefault("0.111111111111111111", -1));
}

TEST(StrToIntDefaultTest, ThirtyTwoBitIntegersOrTheDefault) {
  struct Case {
    const char* text;
    int want;
  };
  // "2147483648" is one past the int maximum and falls back; INT_MIN is written as -2147483647 - 1
  // to stay an int expression.
  const Case cases[] = {
      {"0042", 42},
      {" -7 ", -7},
      {"+5", 5},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", -9},
      {"", -9},
      {"1.0", -9},
      {"12a", -9},
      {"+-1", -9},
      {"- 1", -9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StrToIntDefault(c.text, -9), c.want);
  }
}

TEST(DigitsValueTest, DigitsOnlyUpToEighteen) {
  EXPECT_EQ(DigitsValue("0042"), 42);
  EXPECT_EQ(DigitsValue("999999999999999999"), 999999999999999999);
  // Nineteen digits are refused even though this value fits in int64.
  for (const char* text : {"", "1234567890123456789", " 1", "+1", "-1", "1a"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(DigitsValue(text), std::nullopt);
  }
}

}  // namespace
}  // namespace platform::text
