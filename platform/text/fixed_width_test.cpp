#include "platform/text/fixed_width.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::text {
namespace {

const std::string kAbZhongWen = "ab\xD6\xD0\xCE\xC4";  // "ab中文"

TEST(FixLenStrTest, CutsAtCharacterBoundaryAndPads) {
  struct Case {
    std::string text;
    std::size_t width;
    std::string want;
  };
  const Case cases[] = {
      {kAbZhongWen, 3, "ab "},         // 中 would cross: dropped, one blank
      {kAbZhongWen, 4, "ab\xD6\xD0"},  // 中 fits exactly
      {kAbZhongWen, 5, "ab\xD6\xD0 "},
      {kAbZhongWen, 6, kAbZhongWen},         // exactly the width: unchanged
      {kAbZhongWen, 8, kAbZhongWen + "  "},  // padded on the right
      {"", 4, "    "},
      {kAbZhongWen, 0, ""},
      {"\xD6\xD0", 1, " "},  // no whole character fits
      {"a\xE9\x46"
       "b",
       2, "a "},  // 镕 has a trail byte below 0xA0
      {"\xD6"
       "abc",
       2,
       "\xD6"
       "a"},                      // lone lead byte is one character
      {"abc\xD6", 4, "abc\xD6"},  // lone lead byte at the end, kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " " << c.want);
    const GbkText field = FixLenStr(GbkText(c.text), c.width);
    EXPECT_EQ(field.bytes(), c.want);
    EXPECT_EQ(field.size(), c.width);
  }
  EXPECT_EQ(FixLenStr(GbkText("7"), 3, '0').bytes(), "700");
}

TEST(PadLeftStrTest, PadsButNeverShortens) {
  EXPECT_EQ(PadLeftStr(GbkText("7"), 3, '0').bytes(), "007");
  EXPECT_EQ(PadLeftStr(GbkText("1234"), 3, '0').bytes(), "1234");
  EXPECT_EQ(PadLeftStr(GbkText("12.50"), 9, ' ').bytes(), "    12.50");
  EXPECT_EQ(PadLeftStr(GbkText(), 2, '0').bytes(), "00");
  EXPECT_EQ(PadLeftStr(GbkText("x"), 0, '0').bytes(), "x");
}

TEST(CopyGbkTest, NeverStartsOrEndsWithHalfACharacter) {
  struct Case {
    std::string text;
    std::size_t start, count;
    std::string want;
  };
  const Case cases[] = {
      // 中 begins before byte 2 and is skipped; 文 would end beyond byte 3.
      {"\xD6\xD0\xCE\xC4", 2, 2, ""},
      {"abc", 2, 5, "bc"},  // count not less than the length: plain copy
      {"\xD6\xD0\xCE\xC4", 2, 4, "\xD0\xCE\xC4"},  // plain copy, no pair test
      {"\xD6\xD0\xCE\xC4", 1, 2, "\xD6\xD0"},
      {"\xD6\xD0\xCE\xC4", 3, 2, "\xCE\xC4"},
      {"\xD6\xD0\xCE\xC4", 1, 3, "\xD6\xD0"},
      {kAbZhongWen, 2, 3, "b\xD6\xD0"},
      {"abc", 4, 1, ""},  // start beyond the text
      {"abc", 3, 1, "c"},
      {"abc", 0, 2, ""},                   // positions are 1-based
      {"abcd\xD6\xD0", 5, 3, "\xD6\xD0"},  // the range runs past the end
      {"abcd\xD6", 5, 3, "\xD6"},
      {"abc", 1, 0, ""},
      {"", 1, 1, ""},
      // Pairing from the start: "\xD6\xD0\xD6\xD0" from byte 2 must not take
      // D0 D6 for a character.
      {"\xD6\xD0\xD6\xD0"
       "a",
       2, 3, "\xD6\xD0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << "," << c.count);
    EXPECT_EQ(CopyGbk(GbkText(c.text), c.start, c.count).bytes(), c.want);
  }
}

TEST(FixLenStrTest, HugeInputsAndWidths) {
  std::string text;
  for (int i = 0; i < 50000; ++i) text += "\xD6\xD0";
  EXPECT_EQ(FixLenStr(GbkText(text), 99999).size(), 99999u);
  EXPECT_EQ(FixLenStr(GbkText(text), 99999).bytes().back(), ' ');
  EXPECT_EQ(CopyGbk(GbkText(text), 2, 99998).size(), 99996u);
  EXPECT_TRUE(CopyGbk(GbkText(text), static_cast<std::size_t>(-1), 5).empty());
  EXPECT_EQ(CopyGbk(GbkText("abc"), 2, static_cast<std::size_t>(-1)).bytes(),
            "bc");
}

}  // namespace
}  // namespace platform::text
