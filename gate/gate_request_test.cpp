#include "gate/gate_request.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/text/cp936.h"

namespace gate {
namespace {

using platform::text::GbkText;

TEST(GateRequestTest, WritesAndReadsLineOneInEachForm) {
  struct Case {
    const char* code;
    const char* terminal;
    LineKind header;
    const char* line1;
    const char* terminal_read;
    const char* tail_read;
  };
  // In the ZFJZ case, the five-digit terminal is written and read as "1234", because the
  // online-order form keeps only 4 columns for it.
  const Case cases[] = {
      {"DL", "12", LineKind::kHeader, "DL   12", "12", ""},
      {"XGTT", "3", LineKind::kHeader, "XGTT 3", "3", ""},
      // An online order without a desk: terminal in 4, then " 1 ".
      {"DC", "12", LineKind::kHeaderOnlineOrder, "DC   12   1 ", "12", "1"},
      {"ZFJZ", "12345", LineKind::kHeaderOnlineOrder, "ZFJZ 1234 1 ", "1234",
       "1"},
      // A request that names a language.
      {"ZDYJ", "7", LineKind::kHeaderLanguage, "ZDYJ 7      1", "7", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line1);
    const GateRequest built(c.code, c.terminal, c.header);
    ASSERT_EQ(built.lines().size(), 1u);
    EXPECT_EQ(built.lines()[0].bytes(), c.line1);

    // Parsing the expected text, not the built line, checks reading on its own, apart from
    // writing.
    const auto parsed = GateRequest::Parse({GbkText(c.line1)});
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->code(), c.code);
    EXPECT_EQ(parsed->terminal().bytes(), c.terminal_read);
    EXPECT_EQ(parsed->tail().bytes(), c.tail_read);
  }
}

TEST(GateRequestTest, CarriesTheWholeRequestAndReadsItsLines) {
  GateRequest request("TC", "12");
  request.Add(GateLineBuilder("TC", LineKind::kDish)
                  .Set("desk", "A0012")
                  .Set("serial", "17")
                  .Set("quantity", "-1"));
  // Add blanks the LF, so the request holds 3 lines, not 4.
  request.Add(GbkText("raw\nline"));  // a raw line cannot add a line
  ASSERT_EQ(request.lines().size(), 3u);
  EXPECT_EQ(request.lines()[2].bytes(), "raw line");

  // Parse takes its lines by value, so request keeps its own copy.
  const auto parsed = GateRequest::Parse(request.lines());
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->Read(2, LineKind::kDish).ReadText("desk"), "A0012");
  EXPECT_EQ(parsed->Read(2, LineKind::kDish).ReadText("serial"), "17");
  // A line beyond the last reads empty.
  EXPECT_EQ(parsed->Read(9, LineKind::kDish).ReadText("desk"), "");
  EXPECT_THROW(parsed->Read(2, LineKind::kPayment), std::invalid_argument);
}

TEST(GateRequestTest, ParsesCodesOfAnyCaseAndRefusesRequestsWithoutOne) {
  const auto lower = GateRequest::Parse({GbkText("dl   3"), GbkText("x")});
  ASSERT_TRUE(lower.has_value());
  EXPECT_EQ(lower->code(), "dl");
  EXPECT_EQ(lower->Read(3, LineKind::kExtra).ReadText("desk"), "");

  // The \x01 in column 5 is never part of the code or the terminal: the code is cut at the blank
  // before it, and reading starts from column 6.
  const auto terminal = GateRequest::Parse({GbkText("HJ  \x01 05")});
  ASSERT_TRUE(terminal.has_value());
  EXPECT_EQ(terminal->code(), "HJ");
  EXPECT_EQ(terminal->terminal().bytes(), "05");

  EXPECT_FALSE(GateRequest::Parse({}).has_value());
  // Columns 1-4 are blank, so no code is found, even though a terminal follows.
  EXPECT_FALSE(GateRequest::Parse({GbkText("    12")}).has_value());
}

TEST(GateRequestTest, RefusesCodesAndHeadersThatCannotBeLineOne) {
  EXPECT_THROW(GateRequest("DCJZX", "1"), std::invalid_argument);
  EXPECT_THROW(GateRequest("", "1"), std::invalid_argument);
  EXPECT_THROW(GateRequest("D C", "1"), std::invalid_argument);
  EXPECT_THROW(GateRequest("DC", "1", LineKind::kHead), std::invalid_argument);
  // The terminal's control bytes become blanks.
  EXPECT_EQ(GateRequest("HT", "1\r\n").lines()[0].bytes(), "HT   1  ");
}

}  // namespace
}  // namespace gate
