/*
 * Checks that the encoder and decoder agree on the standard vectors both ways, then the decoder's
 * lenient rules: line breaks are skipped, anything after the first '=' is ignored, and missing
 * padding is accepted.
 */
#include "gateway/protocol/mime_base64.h"

#include <gtest/gtest.h>

namespace gateway::protocol {
namespace {

TEST(Base64Test, EncodesAndDecodesTheStandardVectors) {
  using namespace std::string_literals;
  struct Case {
    std::string bytes;
    const char* text;
  };
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"hello", "aGVsbG8="},
      {"\xff\xfe\x00"s, "//4A"},  // high bytes and a zero byte
  };
  for (const Case& c : cases) {
    // Labels each loop pass with its Base64 text, so a failure shows which vector broke.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(EncodeBase64(c.bytes), c.text);
    EXPECT_EQ(DecodeBase64(c.text), c.bytes);
  }
}

TEST(Base64Test, DecodingSkipsLineBreaksAndStopsAtPadding) {
  EXPECT_EQ(DecodeBase64("aGVs\r\nbG8=\r\n"), "hello");
  // The group after the padding is dropped, though on its own it decodes as "foo".
  EXPECT_EQ(DecodeBase64("Zg==Zm9v"), "f");
  EXPECT_EQ(DecodeBase64("Zm9vYg"), "foob");  // padding left out
}

}  // namespace
}  // namespace gateway::protocol
