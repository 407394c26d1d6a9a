/*
 * Checks the MD5 wrappers against the RFC 1321 vectors, against md5sum over inputs on the block
 * and padding boundaries, and against openssl on one input. It also checks that a context fed in
 * uneven pieces gives the digest of the whole text. Outside digests come back in upper case, so
 * the lower-case hex is upper-cased before comparing.
 */
#include "backoffice/common/crypto/md5.h"

#include <gtest/gtest.h>

#include "backoffice/common/crypto/outside_digest.h"
#include "platform/text/ascii_case.h"

namespace backoffice::common {
namespace {

TEST(Md5DigestTest, MatchesRfc1321Vectors) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"1234567890123456789012345678901234567890123456789012345678901234567890"
       "1234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Md5DigestHex(Md5Digest(c.text)), c.want);  // lower case
  }
}

TEST(Md5DigestTest, AgreesWithMd5sum) {
  for (const testing::DigestInput& input : testing::DigestInputs()) {
    SCOPED_TRACE(input.why);
    EXPECT_EQ(
        platform::text::ToUpperAscii(Md5DigestHex(Md5Digest(input.bytes))),
        testing::OutsideDigest("md5sum", input.bytes));
  }
}

TEST(Md5DigestTest, AgreesWithOpenssl) {
  // With -r, openssl prints the digest first, as md5sum does, so OutsideDigest can take the first
  // word.
  const std::string text(1000, 'q');
  EXPECT_EQ(platform::text::ToUpperAscii(Md5DigestHex(Md5Digest(text))),
            testing::OutsideDigest("openssl dgst -r -md5", text));
}

TEST(Md5ContextTest, PiecesGiveTheDigestOfTheWhole) {
  // Uses the first 3000 bytes of the last input. The listed pieces include an empty one and sizes
  // around the 64-byte block; they add up to 1328, and the final Update feeds the remaining 1672
  // bytes.
  const std::string text = testing::DigestInputs().back().bytes.substr(0, 3000);
  const std::size_t pieces[] = {0, 1, 63, 64, 65, 7, 128, 1000};
  Md5Context context;
  std::size_t at = 0;
  for (std::size_t size : pieces) {
    context.Update(text.substr(at, size));
    at += size;
  }
  context.Update(text.substr(at));
  EXPECT_EQ(context.Finish(), Md5Digest(text));
}

}  // namespace
}  // namespace backoffice::common
