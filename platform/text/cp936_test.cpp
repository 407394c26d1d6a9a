#include "platform/text/cp936.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/core/error.h"

namespace platform::text {
namespace {

TEST(Cp936Test, ConvertsBothWays) {
  struct Case {
    const char* utf8;
    const char* gbk;
  };
  const Case cases[] = {
      {"", ""},
      {"abc 123", "abc 123"},
      {"中文", "\xD6\xD0\xCE\xC4"},
      {"喆镕", "\x86\xB4\xE9\x46"},  // trail bytes below 0xA0, one 'F'-like
      {"点菜成功!", "\xB5\xE3\xB2\xCB\xB3\xC9\xB9\xA6!"},
      {"€", "\x80"},  // the single-byte euro of code page 936
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(ToGbk(c.utf8).bytes(), c.gbk);
    EXPECT_EQ(FromGbk(GbkText(c.gbk)), c.utf8);
    EXPECT_EQ(ToGbkStrict(c.utf8).bytes(), c.gbk);
    EXPECT_EQ(FromGbkStrict(GbkText(c.gbk)), c.utf8);
  }
  // An embedded NUL is a character like any other.
  EXPECT_EQ(ToGbk(std::string_view("a\0b", 3)).bytes(), std::string("a\0b", 3));
}

TEST(Cp936Test, ReplacesInvalidGbkBytesWithQuestionMarks) {
  struct Case {
    std::string gbk;
    const char* want;
  };
  const Case cases[] = {
      {"\xD6", "?"},    // lead byte cut off at the end
      {"a\xD6", "a?"},  // ... after a letter
      {"\xD6"
       "0",
       "?0"},                 // lead byte before a byte that is no trail
      {"\xD6\x7F", "?\x7F"},  // 0x7F is never a trail byte
      {"\xFF"
       "a",
       "?a"},  // 0xFF starts no character
      {"\xAA\xA1"
       "b",
       "?b"},  // a well-formed pair that CP936 does not map
      {"\xD6\xD0\xFF\xCE\xC4", "中?文"},  // resynchronises after the bad byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(FromGbk(GbkText(c.gbk)), c.want);
    EXPECT_THROW(FromGbkStrict(GbkText(c.gbk)), core::FormatError);
  }
}

TEST(Cp936Test, ReplacesWhatGbkCannotHoldWithQuestionMarks) {
  struct Case {
    std::string utf8;
    const char* want;
  };
  const Case cases[] = {
      {"a\xF0\x9F\x98\x80"
       "b",
       "a?b"},                  // an emoji: one '?', not four
      {"\xE4\xB8", "??"},       // a character cut off at the end
      {"\xC0\xAF", "??"},       // overlong form of '/'
      {"\xED\xA0\x80", "???"},  // an encoded surrogate
      {"\xFF"
       "中",
       "?\xD6\xD0"},
      {"\x80", "?"},  // a lone continuation byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(ToGbk(c.utf8).bytes(), c.want);
    EXPECT_THROW(ToGbkStrict(c.utf8), core::FormatError);
  }
}

TEST(Cp936Test, ConvertsHugeTextsAcrossBufferBoundaries) {
  // Characters straddle the converter's internal chunks; nothing may be lost.
  std::string utf8;
  for (int i = 0; i < 100000; ++i) utf8 += i % 7 == 0 ? "a" : "中";
  const GbkText gbk = ToGbk(utf8);
  EXPECT_EQ(gbk.size(), 100000u * 2 - (100000 + 6) / 7);
  EXPECT_EQ(FromGbk(gbk), utf8);
  // Garbage of every byte value never stops the conversion.
  std::string noise;
  for (int i = 0; i < 300000; ++i) noise += static_cast<char>((i * 131) & 0xFF);
  EXPECT_FALSE(FromGbk(GbkText(noise)).empty());
  EXPECT_FALSE(ToGbk(noise).empty());
}

TEST(Cp936Test, StrictErrorNamesTheOffset) {
  try {
    (void)FromGbkStrict(GbkText("ab\xFF"));
    FAIL() << "no error";
  } catch (const core::FormatError& error) {
    EXPECT_NE(std::string(error.what()).find("byte 2"), std::string::npos)
        << error.what();
  }
}

}  // namespace
}  // namespace platform::text
