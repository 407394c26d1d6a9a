/*
 * Checks Md5Hex and Sha1Hex against fixed expected digests for empty and short inputs. It also
 * checks them against the `openssl dgst` program for a whole 64-byte block, a signing text and
 * non-ASCII bytes.
 */
#include "platform/crypto/digest.h"

#include <gtest/gtest.h>

#include "platform/crypto/openssl_cli_testing.h"

namespace platform::crypto {
namespace {

TEST(DigestTest, MatchesTheStandardVectors) {
  EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Sha1Hex("abc"), "A9993E364706816ABA3E25717850C26C9CD0D89D");
  EXPECT_EQ(Sha1Hex(""), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
}

TEST(DigestTest, AgreesWithTheOpensslProgram) {
  const testing::OpensslCli openssl;
  const std::string inputs[] = {
      std::string(64, 'x'),                      // one whole block
      "pay_ver=100&total_fee=1&access_token=t",  // a signing text
      "\xe6\x94\xaf\xe4\xbb\x98 \x01\x7f",       // UTF-8 and control bytes
  };
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    EXPECT_EQ(Md5Hex(input), openssl.Digest("-md5", input));
    std::string sha1 = openssl.Digest("-sha1", input);
    // openssl prints lower-case hex while Sha1Hex gives upper case, so the reference is raised
    // before comparing; Md5Hex is already lower case.
    for (char& c : sha1) c = static_cast<char>(std::toupper(c));
    EXPECT_EQ(Sha1Hex(input), sha1);
  }
}

}  // namespace
}  // namespace platform::crypto
