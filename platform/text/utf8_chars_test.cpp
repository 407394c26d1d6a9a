/*
 * Checks well-formed and ill-formed UTF-8 in one table against both IsWellFormedUtf8 and
 * ReplaceIllFormedUtf8. A second test checks that characters of one to four bytes decode to the
 * right code point.
 */
#include "platform/text/utf8_chars.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::text {
namespace {

TEST(Utf8CharsTest, TellsWellFormedTextFromOther) {
  struct Case {
    const char* why;
    std::string text;
    bool well_formed;
    const char* replaced;
  };
  const Case cases[] = {
      {"ASCII", "abc", true, "abc"},
      {"two, three and four bytes", "é中😀", true, "é中😀"},
      {"overlong two bytes (C0 80)", "a\xC0\x80", false, "a??"},
      {"overlong three bytes (E0 80 80)", "\xE0\x80\x80", false, "???"},
      {"a surrogate (ED A0 80)", "\xED\xA0\x80", false, "???"},
      {"above U+10FFFF (F4 90 80 80)", "\xF4\x90\x80\x80", false, "????"},
      {"cut off at the end", "中\xE4\xB8", false, "中??"},
      {"a lone continuation byte", "\x80z", false, "?z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(IsWellFormedUtf8(c.text), c.well_formed);
    EXPECT_EQ(ReplaceIllFormedUtf8(c.text), c.replaced);
  }
}

TEST(Utf8CharsTest, GivesTheCodePointOfEachCharacter) {
  struct Case {
    std::string text;
    char32_t code;
  };
  for (const Case& c :
       {Case{"A", U'A'}, Case{"\xC3\xA9", U'\u00E9'},
        Case{"\xC2\xA5", U'\u00A5'}, Case{"\xE6\xA5\xBC", U'\u697C'},
        Case{"\xF0\x9F\x98\x80", U'\U0001F600'}}) {
    // The leading "x" puts the character at byte 1, so an offset of `pos` that was ignored would
    // show up.
    const std::string text = "x" + c.text;
    const std::size_t length = Utf8CharLength(text, 1);
    // ASSERT stops the case, so Utf8CodePoint is never called with a wrong length.
    ASSERT_EQ(length, c.text.size()) << c.text;
    EXPECT_EQ(Utf8CodePoint(text, 1, length), c.code) << c.text;
  }
}

}  // namespace
}  // namespace platform::text
