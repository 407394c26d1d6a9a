/*
 * Checks the UTF-16LE conversions against hand-built byte strings. It covers where
 * UnicodeBytesToAnsi starts reading, GBK to code units and back, and UTF-8 both ways with
 * surrogate pairs and cut-off input. The last test uses a large input of odd length.
 */
#include "platform/text/utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::text {
namespace {

// Takes byte values as ints so that zero bytes can sit inside the string; a C string literal
// passed as const char* would end at the first 0x00.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

TEST(UnicodeBytesToAnsiTest, FindsWhereTheTextStarts) {
  struct Case {
    std::string bytes;
    std::string want;  // GBK bytes
  };
  // FF FE 41 keeps one byte after the mark, which is odd and dropped, so it gives "". The
  // zero-byte case reads 41 00 42 00 from byte 1.
  const Case cases[] = {
      {Bytes({0xFF, 0xFE, 0x41, 0x00, 0x42, 0x00}), "AB"},  // after the mark
      {Bytes({0x00, 0x41, 0x00, 0x42, 0x00}),
       "AB"},                            // first byte 0: from byte 2
      {Bytes({0x41, 0x00, 0x42}), "A"},  // odd last byte ignored
      {Bytes({0x2D, 0x4E, 0x87, 0x65}), "\xD6\xD0\xCE\xC4"},  // 中文
      {"", ""},
      {Bytes({0x00}), ""},
      {Bytes({0xFF}), ""},
      {Bytes({0xFF, 0xFE, 0x41}), ""},
      {Bytes({0x3D, 0xD8, 0x00, 0xDE}), "?"},   // U+1F600 has no GBK form
      {Bytes({0x3D, 0xD8, 0x41, 0x00}), "?A"},  // lone high surrogate
      {Bytes({0x01, 0xDC, 0x41, 0x00}), "?A"},  // lone low surrogate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(UnicodeBytesToAnsi(c.bytes).bytes(), c.want);
  }
}

TEST(AnsiToUnicodeBytesTest, WritesCodeUnitsWithoutMarkOrTerminator) {
  EXPECT_EQ(AnsiToUnicodeBytes(GbkText("AB")), Bytes({0x41, 0x00, 0x42, 0x00}));
  EXPECT_EQ(AnsiToUnicodeBytes(GbkText("\xD6\xD0")), Bytes({0x2D, 0x4E}));
  EXPECT_EQ(AnsiToUnicodeBytes(GbkText()), "");
  // 0xFF alone is no GBK character, so it becomes the unit '?' (3F 00).
  EXPECT_EQ(AnsiToUnicodeBytes(GbkText("\xFF")), Bytes({'?', 0x00}));
  // Round trip through the registry's on-disk form.
  const GbkText text("<row name=\"\xD6\xD0\xCE\xC4,1\"/>");
  // The encoded text starts with '<' (0x3C), neither 0x00 nor 0xFF, so UnicodeBytesToAnsi reads it
  // from byte 0. This works because AnsiToUnicodeBytes writes no mark.
  EXPECT_EQ(UnicodeBytesToAnsi(AnsiToUnicodeBytes(text)), text);
}

TEST(Utf16LeTest, ConvertsUtf8BothWays) {
  struct Case {
    const char* utf8;
    std::string utf16;
  };
  const Case cases[] = {
      {"", ""},
      {"A", Bytes({0x41, 0x00})},
      {"中", Bytes({0x2D, 0x4E})},
      {"\xF0\x9F\x98\x80", Bytes({0x3D, 0xD8, 0x00, 0xDE})},  // surrogate pair
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(Utf8ToUtf16Le(c.utf8), c.utf16);
    EXPECT_EQ(Utf16LeToUtf8(c.utf16), c.utf8);
  }
  EXPECT_EQ(Utf16LeToUtf8(Bytes({0xFF, 0xFE, 0x41, 0x00})),
            "A");                                            // mark dropped
  EXPECT_EQ(Utf16LeToUtf8(Bytes({0x41, 0x00, 0x42})), "A");  // odd byte ignored
  EXPECT_EQ(Utf16LeToUtf8(Bytes({0x3D, 0xD8})), "?");        // cut-off pair
  EXPECT_EQ(Utf8ToUtf16Le("\xE4\xB8"),
            Bytes({'?', 0, '?', 0}));  // cut-off char
}

// 200001 bytes give 100000 units of 'x' 00, and the trailing 'x' is dropped; the GBK form has one
// byte per 'x'.
TEST(Utf16LeTest, HugeOddInputIsDecodedWhole) {
  std::string bytes;
  for (int i = 0; i < 200001; ++i) bytes += (i % 2 == 0) ? 'x' : '\0';
  EXPECT_EQ(Utf16LeToUtf8(bytes), std::string(100000, 'x'));
  EXPECT_EQ(UnicodeBytesToAnsi(bytes).size(), 100000u);
}

}  // namespace
}  // namespace platform::text
