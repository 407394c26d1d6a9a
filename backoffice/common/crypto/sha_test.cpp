/*
 * Checks TSHA's SHA-1 against published vectors and outside tools, its SHA-0 against known
 * digests, and the shared compression run as SHA-1 against OpenSSL on unaligned and every-length
 * inputs.
 */
#include "backoffice/common/crypto/sha.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "backoffice/common/crypto/outside_digest.h"
#include "backoffice/common/crypto/sha_internal.h"

namespace backoffice::common {
namespace {

TEST(Sha1HexTest, MatchesFips180Vectors) {
  EXPECT_EQ(Sha1Hex("abc"), "A9993E364706816ABA3E25717850C26C9CD0D89D");
  EXPECT_EQ(Sha1Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "84983E441C3BD26EBAAE4AA1F95129E5E54670F1");
  EXPECT_EQ(Sha1Hex(std::string(1000000, 'a')),
            "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F");
  // The empty input is hashed from a single padding-only block.
  EXPECT_EQ(Sha1Hex(""), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
}

// Every shared input is checked against the command-line tool, and the trace names which input
// failed.
TEST(Sha1HexTest, AgreesWithSha1sum) {
  for (const testing::DigestInput& input : testing::DigestInputs()) {
    SCOPED_TRACE(input.why);
    EXPECT_EQ(Sha1Hex(input.bytes),
              testing::OutsideDigest("sha1sum", input.bytes));
  }
}

TEST(Sha1HexTest, AgreesWithOpenssl) {
  const std::string text(1000, 'q');
  EXPECT_EQ(Sha1Hex(text),
            testing::OutsideDigest("openssl dgst -r -sha1", text));
}

TEST(TSHATest, ShaZeroLeavesOutTheRotation) {
  struct Case {
    std::string text;
    const char* want;
  };
  const Case cases[] = {
      {"abc", "0164B8A914CD2A5E74C4F7FF082C4D97F1EDF880"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "D2516EE1ACFA5BAF33DFC1C471E438449EF134C8"},
      {std::string(1000000, 'a'), "3232AFFA48628A26653B5AAA44541FD90D690603"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    TSHA sha;
    sha.SetHashType(THashType::htSHA);
    sha.InitHash();
    sha.UpdateText(c.text);
    sha.FinishHash();
    EXPECT_EQ(sha.DigestHex(), c.want);
  }
}

// With the default type these pieces go to the SHA-1 context. The sizes add up to 4289, so the
// last UpdateText supplies the rest, and the earlier FinishHash and InitHash show that reuse
// starts clean.
TEST(TSHATest, PiecesAndReuseGiveTheDigestOfTheWhole) {
  const std::string text = testing::DigestInputs()[17].bytes;  // 5000 bytes
  TSHA sha;
  sha.UpdateText("left over from an earlier use");
  sha.FinishHash();
  sha.InitHash();
  std::size_t at = 0;
  for (std::size_t size : {0, 1, 63, 64, 65, 2047, 2049}) {
    sha.UpdateBytes(text.data() + at, size);
    at += size;
  }
  sha.UpdateText(std::string_view(text).substr(at));
  sha.FinishHash();
  EXPECT_EQ(sha.DigestHex(), Sha1Hex(text));
}

// Same formatting as DigestHex, for the raw arrays that Sha1DigestPortable returns.
std::string Hex(const std::array<std::uint8_t, 20>& digest) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (std::uint8_t byte : digest) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

// The compression SHA-0 shares, run as SHA-1 from unaligned starts too,
// gives OpenSSL's digest on every block and padding boundary.
TEST(Sha1PortableTest, AgreesWithOpenssl) {
  for (const testing::DigestInput& input : testing::DigestInputs()) {
    SCOPED_TRACE(input.why);
    const std::string want =
        testing::OutsideDigest("openssl dgst -r -sha1", input.bytes);
    for (std::size_t offset : {0, 1, 3, 7}) {
      // Slicing past the prefix starts the hashed bytes 1, 3 or 7 bytes into the allocation, so
      // the word loads run from unaligned addresses.
      const std::string shifted = std::string(offset, '\x5a') + input.bytes;
      EXPECT_EQ(Hex(internal::Sha1DigestPortable(
                    std::string_view(shifted).substr(offset))),
                want);
    }
  }
}

// ... and agrees with TSHA's SHA-1 on every length up to five blocks.
TEST(Sha1PortableTest, AgreesWithSha1HexOnEveryLength) {
  // A fixed seed keeps the bytes the same on every run. 320 bytes is five blocks, so the lengths
  // cover every tail size from 0 to 63 and both the one-block and two-block padding.
  std::mt19937 random(11);
  std::string bytes(320, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  for (std::size_t length = 0; length <= bytes.size(); ++length) {
    SCOPED_TRACE(length);
    const std::string_view text = std::string_view(bytes).substr(0, length);
    // ASSERT stops at the first length that disagrees.
    ASSERT_EQ(Sha1Hex(text), Hex(internal::Sha1DigestPortable(text)));
  }
}

}  // namespace
}  // namespace backoffice::common
