#include "platform/text/trim.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::text {
namespace {

// The variants differ only in the bytes they remove: one row per byte kind,
// each wrapped around "x" on both sides.
TEST(TrimTest, EachVariantRemovesItsOwnBytes) {
  struct Case {
    std::string_view around;  // the bytes on both sides of "x"
    bool spaces, blanks, controls, controls_and_del;
  };
  const Case cases[] = {
      {" ", true, true, true, true},       // the blank: every variant
      {"\t", false, true, true, true},     // tab: not TrimSpaces
      {"\r\n", false, false, true, true},  // line ends
      {std::string_view("\0\x01\x1f", 3), false, false, true, true},
      {"\x7f", false, false, false, true},           // DEL: only with Del
      {"\xa1\xa1", false, false, false, false},      // GBK's ideographic blank
      {"\xe3\x80\x80", false, false, false, false},  // ... and UTF-8's
      {"!", false, false, false, false},  // 0x21, just above the blank
  };
  for (const Case& c : cases) {
    const std::string text =
        std::string(c.around) + "x" + std::string(c.around);
    SCOPED_TRACE(testing::PrintToString(text));
    const auto want = [&](bool trimmed) {
      return trimmed ? std::string_view("x") : std::string_view(text);
    };
    EXPECT_EQ(TrimSpaces(text), want(c.spaces));
    EXPECT_EQ(TrimBlanks(text), want(c.blanks));
    EXPECT_EQ(TrimSpaceAndControls(text), want(c.controls));
    EXPECT_EQ(TrimSpaceControlsAndDel(text), want(c.controls_and_del));
  }
}

TEST(TrimTest, KeepsTheInsideAndEmptiesAllTrimmedText) {
  EXPECT_EQ(TrimSpaceAndControls("  a \t b  "), "a \t b");
  EXPECT_EQ(TrimSpaces("   "), "");
  EXPECT_EQ(TrimBlanks(""), "");
  EXPECT_EQ(TrimSpaceControlsAndDel("\x7f \r"), "");
}

// GBK text with trailing blanks loses the blanks and nothing of its
// characters: no trail byte (0x40-0xFE) is a byte any variant removes.
TEST(TrimTest, GbkTextLosesOnlyItsBlanks) {
  struct Case {
    std::string_view bytes;
    std::string_view want;
  };
  const Case cases[] = {
      {"\xb2\xcb\xc6\xb7  ", "\xb2\xcb\xc6\xb7"},  // 菜品 and two blanks
      {" \x81\x40\t", "\x81\x40"},                 // trail byte '@' stays
      {"\x81\x7e\r\n", "\x81\x7e"},                // trail byte '~' stays
      {"\xb2 ", "\xb2"},  // a lead byte cut off before the blank stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(TrimSpaceAndControls(GbkText::FromBytes(c.bytes)).view(), c.want);
    EXPECT_EQ(TrimSpaceControlsAndDel(c.bytes), c.want);
    EXPECT_EQ(TrimBlanks(TrimAnyOf(c.bytes, "\r\n")), c.want);
  }
  // 0x7F is never a trail byte: after a lead byte it is a byte of its own.
  EXPECT_EQ(TrimSpaceControlsAndDel("\x81\x7f"), "\x81");
  EXPECT_EQ(TrimSpaceAndControls("\x81\x7f"), "\x81\x7f");
}

TEST(TrimBlanksTest, RemovesBlanksAndTabsAroundOnly) {
  EXPECT_EQ(TrimBlanks(" \t9999 \t"), "9999");
  EXPECT_EQ(TrimBlanks("A 001"), "A 001");
  EXPECT_EQ(TrimBlanks("  "), "");
  EXPECT_EQ(TrimBlanks("\n1\n"), "\n1\n");  // control bytes are not blanks
}

TEST(TrimAnyOfTest, RemovesOnlyTheGivenBytes) {
  EXPECT_EQ(TrimAnyOf(" \t\r\nx\v\f", " \t\r\n"), "x\v\f");
  EXPECT_EQ(TrimAnyOf("--x-y--", "-"), "x-y");
  EXPECT_EQ(TrimAnyOf(" x ", ""), " x ");
}

}  // namespace
}  // namespace platform::text
