#include "backend/gate/gate_lines.h"

#include <gtest/gtest.h>

#include "platform/core/error.h"

namespace backend {
namespace {

using platform::text::GbkText;

GbkText G(std::string_view bytes) { return GbkText::FromBytes(bytes); }

TEST(GateCodeTest, TakesTrimmedColumnsOneToFour) {
  struct Case {
    std::string_view line;
    std::string_view want;
  };
  const Case cases[] = {
      {"DL   0001", "DL"},      // padded code
      {"ZDCX 0001", "ZDCX"},    // four letters
      {"zdcx0001", "zdcx"},     // case kept; only four columns
      {"  KT 0001", "KT"},      // leading blanks trimmed
      {"\tGT\x01 0001", "GT"},  // control bytes trimmed like blanks
      {"ABC\xD6\xD0",
       "ABC"},  // a double-byte character across column 4 is left out
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    EXPECT_EQ(GateCode({G(c.line)}).view(), c.want);
  }
}

TEST(GateHeaderTest, UpperCasesLettersButNotDoubleByteCharacters) {
  // 0x81 0x61 is one GBK character whose trail byte is the letter 'a'.
  EXPECT_EQ(GateHeader({G("dl   \x81\x61pda1"), G("rest")}).view(),
            "DL   \x81\x61PDA1");
}

TEST(GateHeaderTest, RefusesARequestWithoutLines) {
  EXPECT_THROW(GateHeader({}), platform::core::FormatError);
  EXPECT_THROW(GateCode({}), platform::core::FormatError);
}

TEST(SameGateCodeTest, IgnoresCase) {
  EXPECT_TRUE(SameGateCode(G("dl"), "DL"));
  EXPECT_TRUE(SameGateCode(G("Zdcx"), "ZDCX"));
  EXPECT_FALSE(SameGateCode(G("DLX"), "DL"));
}

}  // namespace
}  // namespace backend
