/*
 * Tests the number checks: GateNumberText against each range and the table's column widths,
 * ParseHandheldAmount's whole-fen rule, LineNumbers keeping only the first refusal, and
 * CheckDishLineNumbers' refusals in the back-end's words and the texts it rewrites. Each table
 * test runs its cases through one call, with SCOPED_TRACE naming the case that fails.
 */
#include "gateway/protocol/gate_numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace gateway::protocol {
namespace {

using gate::LineKind;

// The width cases sit one digit past the widest text taken: DC quantity takes 12345 but not
// 123456, KT guests 999 but not 1000, a negated TC quantity -12345678 but not -123456789. "1e3" is
// refused although it is a number elsewhere, and a field the table lacks ("nosuch") gives nullopt
// rather than an unchecked text.
TEST(GateNumberTextTest, TakesNumbersOfTheirRangeThatFitTheirColumns) {
  const GateNumberField dc_quantity{"DC", LineKind::kDish, "quantity"};
  const GateNumberField dc_price{"DC", LineKind::kDish, "price"};
  const GateNumberField kt_guests{"KT", LineKind::kHead, "guests"};
  const GateNumberField tc_quantity{"TC", LineKind::kDish, "quantity"};
  const GateNumberField zdz_rate{"ZDZ", LineKind::kHead, "rate"};
  const GateNumberField zfjz_amount{"ZFJZ", LineKind::kPayment, "amount"};
  struct Case {
    GateNumberField at;
    std::string text;
    NumberRange range;
    Presence presence;
    bool negate;
    std::optional<std::string> written;
  };
  using R = NumberRange;
  const Presence req = Presence::kRequired;
  const Presence opt = Presence::kOptional;
  // An empty optional price gives "" (a blank field), while an empty required quantity gives
  // nullopt; "1.50" and "48.00" come out in shortest form, "1.5" and "48".
  const Case cases[] = {
      {dc_quantity, "2", R::kAboveZero, req, false, "2"},
      {dc_quantity, "1.50", R::kAboveZero, req, false, "1.5"},
      {dc_quantity, "12345", R::kAboveZero, req, false, "12345"},
      {dc_quantity, "0", R::kAboveZero, req, false, std::nullopt},
      {dc_quantity, "-1", R::kAboveZero, req, false, std::nullopt},
      {dc_quantity, "123456", R::kAboveZero, req, false, std::nullopt},
      {dc_quantity, "100000", R::kAboveZero, req, false, std::nullopt},
      {dc_quantity, "0.00001", R::kAboveZero, req, false, std::nullopt},
      {dc_quantity, "abc", R::kAboveZero, req, false, std::nullopt},
      {dc_quantity, "1e3", R::kAboveZero, req, false, std::nullopt},
      {dc_quantity, "", R::kAboveZero, req, false, std::nullopt},
      {dc_price, "", R::kZeroOrMore, opt, false, ""},
      {dc_price, "0", R::kZeroOrMore, opt, false, "0"},
      {dc_price, "-100", R::kZeroOrMore, opt, false, std::nullopt},
      {dc_price, "123456789", R::kZeroOrMore, opt, false, "123456789"},
      {dc_price, "1234567890", R::kZeroOrMore, opt, false, std::nullopt},
      {kt_guests, "3", R::kGuests, req, false, "3"},
      {kt_guests, "999", R::kGuests, req, false, "999"},
      {kt_guests, "1000", R::kGuests, req, false, std::nullopt},
      {kt_guests, "0", R::kGuests, req, false, std::nullopt},
      {kt_guests, "1.5", R::kGuests, req, false, std::nullopt},
      {tc_quantity, "2", R::kAboveZero, req, true, "-2"},
      {tc_quantity, "12345678", R::kAboveZero, req, true, "-12345678"},
      {tc_quantity, "123456789", R::kAboveZero, req, true, std::nullopt},
      // The rate stands twice; the narrower copy (4 columns) decides.
      {zdz_rate, "100", R::kPercent, req, false, "100"},
      {zdz_rate, "150", R::kPercent, req, false, std::nullopt},
      {zdz_rate, "99.55", R::kPercent, req, false, std::nullopt},
      {zfjz_amount, "-10", R::kZeroOrMore, req, false, std::nullopt},
      {zfjz_amount, "48.00", R::kZeroOrMore, req, false, "48"},
      {{"DC", LineKind::kDish, "nosuch"},
       "1",
       R::kAboveZero,
       req,
       false,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.at.code) + " " + std::string(c.at.field) + " " +
                 c.text);
    EXPECT_EQ(GateNumberText(c.at, c.text, c.range, c.presence, c.negate),
              c.written);
  }
}

// Every command reads an amount of money the one way: whole fen, or none.
TEST(ParseHandheldAmountTest, TakesWholeFenAndNothingPastThem) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> fen;
  };
  // A text is taken only when every digit past the second decimal is 0; "12.00001" is refused even
  // though rounding would give 12.00.
  const Case cases[] = {
      {"12.5", 1250},
      {"12.50", 1250},
      {"12.500", 1250},  // zeros past the fen say nothing
      {" 9999.99 ", 999999},
      {"0", 0},
      {"-3.2", -320},              // the range is the caller's
      {"9999.999", std::nullopt},  // no rounding up to 10000.00 ...
      {"9999.994", std::nullopt},  // ... nor down, nor a cut
      {"0.001", std::nullopt},
      {"12.00001", std::nullopt},  // a digit ParseMoney would round away
      {"abc", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto amount = ParseHandheldAmount(c.text);
    // ASSERT rather than EXPECT, so a case that should parse but gives nullopt stops before the
    // dereference below.
    ASSERT_EQ(amount.has_value(), c.fen.has_value());
    if (c.fen) {
      // The test expects units() in hundredths of a fen: "12.5" is 1250 fen, so 125000 units.
      EXPECT_EQ(amount->units(), *c.fen * 100);
    }
  }
}

// Both later numbers fail (-1 is below kCount's 0, "x" is no number) and each gives "", but only
// the first refusal, "male", is kept.
TEST(GateNumberTextTest, LineNumbersKeepTheFirstRefusal) {
  LineNumbers line("KT", LineKind::kHead);
  EXPECT_EQ(line.Take("guests", "4", NumberRange::kGuests, Presence::kRequired,
                      "guests"),
            "4");
  EXPECT_FALSE(line.refusal());
  EXPECT_EQ(
      line.Take("male", "-1", NumberRange::kCount, Presence::kOptional, "male"),
      "");
  EXPECT_EQ(line.Take("female", "x", NumberRange::kCount, Presence::kOptional,
                      "female"),
            "");
  EXPECT_EQ(line.refusal(), "male");
}

TEST(GateNumberTextTest, DishLinesRefuseWithTheBackEndsWords) {
  struct Case {
    DishNumbers numbers;
    std::optional<std::string> refusal;
  };
  // Fields run quantity, price, added amount, second quantity, addon; each case breaks one of
  // them. A refused quantity is shown with two decimals ("0.00", "123456.00") when it is a number
  // and as sent ("two") when it is not; the others are shown as sent.
  const Case cases[] = {
      {{"0", "-1", "", "", ""}, "02101 点菜数量 0.00 错误."},
      {{"123456", "", "", "", ""}, "02101 点菜数量 123456.00 错误."},
      {{"two", "", "", "", ""}, "02101 点菜数量 two 错误."},
      {{"1", "-100", "", "", ""}, "02101 单价 -100 错误."},
      {{"1", "12", "-1", "", ""}, "02101 加价 -1 错误."},
      {{"1", "12", "", "12345", ""}, "02101 辅助数量 12345 错误."},
      {{"1", "12", "", "", "1234567"}, "02101 附加金额 1234567 错误."},
      {{"1", "-1", "", "", ""}, std::nullopt},  // the menu's price
  };
  for (const Case& c : cases) {
    DishNumbers numbers = c.numbers;
    EXPECT_EQ(CheckDishLineNumbers("DC", "02101", numbers), c.refusal)
        << c.numbers.quantity << " " << c.numbers.price;
  }
  // On success the texts are rewritten in place to their shortest form, so "2.50" becomes "2.5";
  // DCJZ dish lines follow the same rules as DC.
  DishNumbers fine{"2.50", "12.50", "0.5", "", ""};
  EXPECT_EQ(CheckDishLineNumbers("DCJZ", "02101", fine), std::nullopt);
  EXPECT_EQ(fine.quantity, "2.5");
  EXPECT_EQ(fine.price, "12.5");
  EXPECT_EQ(fine.added_amount, "0.5");
  EXPECT_EQ(CancelQuantityRefusal(""), "空 退单数量不正确.");
  // A 30-byte text is cut to 20 bytes and followed by "...(30 bytes)", so the refusal still tells
  // its full length.
  EXPECT_EQ(NumberRefusal("人数", std::string(30, '9')),
            "人数 " + std::string(20, '9') + "...(30 bytes) 错误.");
}

}  // namespace
}  // namespace gateway::protocol
