#include "backoffice/common/crypto/sha.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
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
  EXPECT_EQ(Sha1Hex(""), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
}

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

std::string Hex(const std::array<std::uint8_t, 20>& digest) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (std::uint8_t byte : digest) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

using Road = std::pair<const char*, internal::Sha1Compressor>;

std::vector<Road> Roads() {
  std::vector<Road> roads = {{"portable", &internal::Sha1CompressPortable}};
  if (internal::ShaInstructionsSupported()) {
    roads.emplace_back("SHA instructions", &internal::Sha1CompressShaNi);
  }
  return roads;
}

// Each compression road, from unaligned starts too, gives OpenSSL's digest
// on every block and padding boundary.
TEST(Sha1RoadsTest, EachRoadAgreesWithOpenssl) {
  for (const testing::DigestInput& input : testing::DigestInputs()) {
    SCOPED_TRACE(input.why);
    const std::string want =
        testing::OutsideDigest("openssl dgst -r -sha1", input.bytes);
    for (const auto& [name, compress] : Roads()) {
      SCOPED_TRACE(name);
      for (std::size_t offset : {0, 1, 3, 7}) {
        const std::string shifted = std::string(offset, '\x5a') + input.bytes;
        EXPECT_EQ(Hex(internal::Sha1DigestThrough(
                      compress, std::string_view(shifted).substr(offset))),
                  want);
      }
    }
  }
  if (!internal::ShaInstructionsSupported()) {
    GTEST_SKIP() << "no SHA instructions: only the portable road was tried";
  }
}

// The roads agree on every length up to five blocks, and TSHA takes one of
// them.
TEST(Sha1RoadsTest, RoadsAgreeOnEveryLength) {
  std::mt19937 random(11);
  std::string bytes(320, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  for (std::size_t length = 0; length <= bytes.size(); ++length) {
    SCOPED_TRACE(length);
    const std::string_view text = std::string_view(bytes).substr(0, length);
    const std::string want =
        Hex(internal::Sha1DigestThrough(&internal::Sha1CompressPortable, text));
    for (const auto& [name, compress] : Roads()) {
      ASSERT_EQ(Hex(internal::Sha1DigestThrough(compress, text)), want) << name;
    }
    ASSERT_EQ(Sha1Hex(text), want);
  }
}

}  // namespace
}  // namespace backoffice::common
