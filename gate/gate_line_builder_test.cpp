#include "gate/gate_line_builder.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/money/money.h"
#include "platform/money/quantity.h"

namespace gate {
namespace {

using platform::money::Money;
using platform::money::Quantity;
using platform::text::GbkText;

TEST(GateLineBuilderTest, ControlBytesInValuesBecomeBlanks) {
  // A line break in a handheld's text must not start a new gate line.
  GateLineBuilder head("HJ", LineKind::kHead);
  head.Set("desk", "A1\r\nX").Set("uid", "P\tD");
  EXPECT_EQ(head.Build().bytes(), "A1  X   P D     ");

  GateLineBuilder text("HJ", LineKind::kText);
  text.Set("text", GbkText("call\r\nDC   1"));
  EXPECT_EQ(text.Build().bytes(), "call  DC   1");
}

TEST(GateLineBuilderTest, CutsWithoutSplittingAnyDoubleByteCharacter) {
  // 燉 is 9F F5 and 雞 EB 75: both have a byte below 0xA0, which the narrow
  // rule of old took for single characters and would have cut in half.
  const GateField fields[] = {{.name = "name", .first = 1, .width = 5}};
  const LineLayout layout{"", LineKind::kText, fields};
  struct Case {
    const char* utf8;
    std::string want;
  };
  const Case cases[] = {
      {"燉雞湯", "\x9f\xf5\xeb\x75 "},  // 湯 would cross column 5
      {"a燉雞", "a\x9f\xf5\xeb\x75"},   // exactly 5 bytes
      {"ab燉雞", "ab\x9f\xf5 "},        // 雞 would cross
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(GateLineBuilder(layout).Set("name", c.utf8).Build().bytes(),
              c.want);
  }
}

TEST(GateLineBuilderTest, AlignsAndFillsAsTheFieldSays) {
  const GateField fields[] = {
      {.name = "left", .first = 1, .width = 4},
      {.name = "right", .first = 5, .width = 4, .align = Align::kRight},
      {.name = "zero", .first = 9, .width = 4, .align = Align::kRightZero},
      {.name = "fixed", .first = 13, .width = 3, .fixed = "X"},
  };
  const LineLayout layout{"", LineKind::kText, fields};
  EXPECT_EQ(GateLineBuilder(layout)
                .Set("left", "ab")
                .Set("right", "7")
                .Set("zero", 7)
                .Build()
                .bytes(),
            "ab     70007X  ");
  // A text longer than a right-aligned field is cut like any other.
  EXPECT_EQ(GateLineBuilder(layout)
                .Set("right", "123456")
                .Set("zero", "98765")
                .Set("fixed", "")
                .Build()
                .bytes(),
            "    12349876   ");
}

TEST(GateLineBuilderTest, WritesNumbersAsTheirShortestText) {
  GateLineBuilder dish("DC", LineKind::kDish);
  dish.Set("quantity", Quantity::FromUnits(5000))  // 0.5
      .Set("price", Money::FromUnits(125000))      // 12.5
      .Set("added_amount", Money::FromYuan(2))     // 2, no decimals
      .Set("qty2", std::int64_t{-3});
  const std::string line = dish.Build().bytes();
  EXPECT_EQ(line.substr(14, 5), "0.5  ");
  EXPECT_EQ(line.substr(46, 9), "12.5     ");
  EXPECT_EQ(line.substr(63, 6), "2     ");
  EXPECT_EQ(line.substr(69, 4), "-3  ");
}

TEST(GateLineBuilderTest, ConvertsUtf8AndMarksWhatGbkCannotHold) {
  GateLineBuilder line("TKT", LineKind::kHead);
  line.Set("desk", "包\xF0\x9F\x98\x80");  // an emoji has no GBK form
  EXPECT_EQ(line.Build().bytes(), "\xb0\xfc?     ");
}

TEST(GateLineBuilderTest, RefusesNamesAndLinesTheTableDoesNotHave) {
  EXPECT_THROW(GateLineBuilder("DC", LineKind::kPayment),
               std::invalid_argument);
  EXPECT_THROW(GateLineBuilder("XX", LineKind::kHead), std::invalid_argument);
  GateLineBuilder line("HT", LineKind::kHead);
  EXPECT_THROW(line.Set("table", "A1"), std::invalid_argument);
  EXPECT_THROW(line.Set("", "A1"), std::invalid_argument);
}

}  // namespace
}  // namespace gate
