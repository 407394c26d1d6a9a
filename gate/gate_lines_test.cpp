#include "gate/gate_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace gate {
namespace {

TEST(SplitGateLinesTest, CutsAtEveryKindOfLineEnd) {
  struct Case {
    std::string_view bytes;
    std::vector<std::string_view> want;
  };
  const Case cases[] = {
      {"", {}},                                // empty file: no lines
      {"DL   0001\r\n", {"DL   0001"}},        // a last line end adds no line
      {"DL   0001", {"DL   0001"}},            // nor does its absence lose one
      {"A\r\nB\nC\rD", {"A", "B", "C", "D"}},  // CR LF, LF and CR
      {"A\r\n\r\nB\r\n", {"A", "", "B"}},      // an empty line in between stays
      {"A\n\rB", {"A", "", "B"}},              // LF CR is two line ends
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},                    // LF alone, last unterminated
      {"a\rb\r\n\r\nc", {"a", "b", "", "c"}},  // CR alone, an empty line kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bytes));
    const GateLines lines = SplitGateLines(c.bytes);
    ASSERT_EQ(lines.size(), c.want.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].view(), c.want[i]);
    }
  }
}

TEST(JoinGateLinesTest, EndsEveryLineWithCrLf) {
  using platform::text::GbkText;
  EXPECT_EQ(JoinGateLines({}).bytes(), "");
  EXPECT_EQ(
      JoinGateLines({GbkText("GT   0028"), GbkText(), GbkText("x")}).bytes(),
      "GT   0028\r\n\r\nx\r\n");
}

}  // namespace
}  // namespace gate
