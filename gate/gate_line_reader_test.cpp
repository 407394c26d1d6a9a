#include "gate/gate_line_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace gate {
namespace {

using platform::money::Money;
using platform::money::Quantity;
using platform::text::GbkText;

TEST(GateLineReaderTest, ReadsTypedFieldsOrNothing) {
  struct Case {
    const char* quantity;  // columns 15-19 of a DC dish line
    std::optional<int> as_int;
    std::optional<Quantity> as_quantity;
  };
  const Case cases[] = {
      {"2", 2, Quantity::FromInteger(2)},
      {"-0.5", std::nullopt, Quantity::FromUnits(-5000)},
      {"+3", 3, Quantity::FromInteger(3)},
      {"+-3", std::nullopt, std::nullopt},  // one sign only
      {"3a", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},     // blank is no number
      {"1 2", std::nullopt, std::nullopt},  // a blank inside
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quantity);
    std::string line = "A012    01234 " + std::string(c.quantity);
    line.resize(19, ' ');
    line += "             M    05:00:07  12.50";
    const GateLineReader reader("DC", LineKind::kDish, GbkText(line));
    EXPECT_EQ(reader.ReadInt("quantity"), c.as_int);
    EXPECT_EQ(reader.ReadQuantity("quantity"), c.as_quantity);
    EXPECT_EQ(reader.ReadMoney("price"), Money::FromUnits(125000));
  }
}

TEST(GateLineReaderTest, ShortLinesReadEmptyBeyondTheirEnd) {
  const GateLineReader empty("ZFJZ", LineKind::kPayment, GbkText());
  EXPECT_EQ(empty.ReadGbk("pay_kind").bytes(), "");
  EXPECT_EQ(empty.ReadMoney("amount"), std::nullopt);

  // Cut inside the amount: what is there is read.
  const GateLineReader cut("ZFJZ", LineKind::kPayment, GbkText("Cash     12"));
  EXPECT_EQ(cut.ReadText("pay_kind"), "Cash");
  EXPECT_EQ(cut.ReadMoney("amount"), Money::FromYuan(12));
  EXPECT_EQ(cut.ReadText("balance"), "");
}

TEST(GateLineReaderTest, LeavesOutCharactersThatCrossAFieldEdge) {
  // Written by another hand: 魚 (F4 7E) stands in columns 44-45, across the
  // end of the reason and the start of the uid. Pairing from the line's start
  // keeps both fields whole characters.
  std::string line = "A012    17         1" + std::string(13, ' ') +
                     "0123456789\xf4\x7ePDA0001";
  const GateLineReader reader("TC", LineKind::kDish, GbkText(line));
  EXPECT_EQ(reader.ReadText("reason"), "0123456789");
  EXPECT_EQ(reader.ReadText("uid"), "PDA0001");
}

TEST(GateLineReaderTest, TrimsBlanksAndControlBytes) {
  const GateLineReader reader("HT", LineKind::kHead,
                              GbkText(" A012\t\x7f  B003\r"));
  EXPECT_EQ(reader.ReadText("desk"), "A012");
  EXPECT_EQ(reader.ReadText("new_desk"), "B003");
}

TEST(GateLineReaderTest, RefusesNamesAndLinesTheTableDoesNotHave) {
  EXPECT_THROW(GateLineReader("HT", LineKind::kDish, GbkText()),
               std::invalid_argument);
  const GateLineReader reader("HT", LineKind::kHead, GbkText("A012"));
  EXPECT_THROW(reader.ReadGbk("table"), std::invalid_argument);
  EXPECT_THROW(reader.ReadInt(""), std::invalid_argument);
}

}  // namespace
}  // namespace gate
