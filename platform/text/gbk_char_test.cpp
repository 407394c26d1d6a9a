#include "platform/text/gbk_char.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::text {
namespace {

TEST(IsGbkPairTest, FollowsTheFullGbkRanges) {
  struct Case {
    int lead, trail;
    bool want;
  };
  const Case cases[] = {
      {0xD6, 0xD0, true},  // 中
      {0x81, 0x40, true},  // lowest pair: 丂
      {0xFE, 0xFE, true},  // highest
      {0xE9, 0x46, true},  // 镕: trail below 0xA0, cut in half by the old rule
      {0x86, 0xB4, true},  // 喆: lead below 0xA0
      {0x80, 0x40, false},  // 0x80 is a character of its own
      {0xFF, 0xA1, false}, {0xD6, 0x7F, false},  // 0x7F is no trail byte
      {0xD6, 0x3F, false}, {0xD6, 0xFF, false}, {0x41, 0x42, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.lead << " " << c.trail);
    EXPECT_EQ(IsGbkPair(static_cast<unsigned char>(c.lead),
                        static_cast<unsigned char>(c.trail)),
              c.want);
  }
}

TEST(GbkCharLengthTest, LoneLeadByteIsOneCharacter) {
  EXPECT_EQ(GbkCharLength("\xD6\xD0", 0), 2u);
  EXPECT_EQ(GbkCharLength("\xD6", 0), 1u);  // cut off at the end
  EXPECT_EQ(GbkCharLength("a", 1), 0u);
  EXPECT_EQ(GbkCharLength("", 0), 0u);
}

TEST(AnsiPosOfTest, MatchesOnlyOnCharacterBoundaries) {
  struct Case {
    std::string sub, text;
    int want;
  };
  const Case cases[] = {
      {"b", "abc", 2},
      {"abc", "abc", 1},
      {"", "abc", 0},
      {"a", "", 0},
      {"x", "abc", 0},
      {"abcd", "abc", 0},
      {"\xCE\xC4", "\xD6\xD0\xCE\xC4", 3},  // 文 in 中文
      // D0 CE straddles two characters of 中文: no match.
      {"\xD0\xCE", "\xD6\xD0\xCE\xC4", 0},
      // "F" (0x46) is the trail byte of 镕; only the real F at 4 counts.
      {"F",
       "\xE9\x46"
       "aF",
       4},
      // The second candidate is on a boundary after a false one.
      {"\xD0\xD6",
       "\xD6\xD0\xD6"
       "a\xD0\xD6",
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(AnsiPosOf(GbkText(c.sub), GbkText(c.text)), c.want);
  }
}

}  // namespace
}  // namespace platform::text
