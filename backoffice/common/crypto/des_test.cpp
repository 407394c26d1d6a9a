/*
 * Checks the DES unit against the openssl program as the outside reference. It covers single
 * blocks under the standard tables, ECB text with zero padding, the hex and money wrappers, and
 * site tables read from text or a file. Helpers convert between bytes and hex, write scratch files
 * under /tmp, and write a DesTables back out in the tables-file format, so ParseDesTables can be
 * tested by a round trip. Each OpensslDesEcb call runs a shell command, so these tests need an
 * openssl on the path that offers the legacy provider.
 */
#include "backoffice/common/crypto/des.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/error.h"
#include "platform/text/ascii_case.h"

namespace backoffice::common {
namespace {

using platform::core::FormatError;
using platform::money::Money;

// Writes two upper-case digits per byte, high half first; e.g. byte 0xA5 gives "A5". The cast to
// unsigned char keeps bytes above 0x7F from giving a negative shift result and so a negative
// index.
std::string ToHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (char ch : bytes) {
    const auto byte = static_cast<unsigned char>(ch);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

// Reads two digits at a time with std::stoi in base 16. The i + 1 < size test drops an odd last
// digit, and a pair that starts with a non-hex character makes stoi throw.
std::string FromHex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(
        std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return bytes;
}

// A scratch file that goes away with the test.
class TempFile {
 public:
  // mkstemp only reserves a unique name here: the descriptor is closed at once and the bytes are
  // then written by name in binary mode.
  explicit TempFile(std::string_view bytes) {
    char name[] = "/tmp/qv-des-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path_ = name;
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~TempFile() { std::filesystem::remove(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Standard DES in ECB mode by the openssl program: the outside reference.
std::string OpensslDesEcb(std::string_view key, std::string_view bytes,
                          bool decipher) {
  // The output file is made first, empty, so openssl writes into a name that already exists.
  // -nopad makes openssl work on exactly the whole blocks it is given, so callers pass text
  // already padded to a multiple of 8. -K takes the key as hex digits, hence ToHex. A nonzero exit
  // returns the text "openssl failed", which then fails the caller's comparison.
  const TempFile in(bytes);
  const TempFile out("");
  const std::string command =
      "openssl enc -des-ecb -provider legacy -provider default -nopad " +
      std::string(decipher ? "-d " : "") + "-K " + ToHex(key) + " -in " +
      in.path().string() + " -out " + out.path().string();
  if (std::system(command.c_str()) != 0) return "openssl failed";
  // The whole output file is read through rdbuf, so a byte 0 in the cipher text is kept.
  std::ifstream file(out.path(), std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// `count` copies of `number`, each after a blank.
std::string Numbers(int count, const char* number) {
  std::string text;
  // Numbers(3, "1") gives " 1 1 1", so a label followed by this text reads as a labelled table; a
  // wrong count builds a malformed one.
  for (int i = 0; i < count; ++i) text.append(" ").append(number);
  return text;
}

// Uses each separator the parser accepts: blanks for PC1, a comma after every PC2 value, and line
// breaks in the S-boxes, after a leading "#" comment line.
std::string FormatTables(const DesTables& tables) {
  std::ostringstream text;
  text << "# site tables\nPC1:";
  for (int v : tables.pc1) text << ' ' << v;
  text << "\nPC2:";
  for (int v : tables.pc2) text << ' ' << v << ',';
  for (int box = 0; box < 8; ++box) {
    text << "\nS" << box + 1 << ":";
    for (int i = 0; i < 64; ++i)
      text << (i % 16 == 0 ? "\n  " : " ") << int(tables.sboxes[box][i]);
  }
  text << '\n';
  return text.str();
}

// Each pair is enciphered by DesCryptBlock and by openssl and compared as hex, so a failure shows
// readable digits. The result is then deciphered back to the input with the same schedule.
TEST(DesCryptBlockTest, StandardTablesAreStandardDes) {
  struct Case {
    const char* key;
    const char* block;
  };
  const Case cases[] = {
      {"133457799BBCDFF1", "0123456789ABCDEF"},  // the textbook example
      {"0000000000000000", "0000000000000000"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF"},
      {"0E329232EA6D0D73", "8787878787878787"},
      {"3132333435363738", "3030303031323334"},  // "12345678", a money text
      {"A1B2C3D4E5F60718", "FEDCBA9876543210"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string key = FromHex(c.key);
    const std::string block = FromHex(c.block);
    // FromHex of 16 digits yields exactly 8 bytes, so the copies fill each DesBlock.
    DesBlock key_block, input;
    std::copy(key.begin(), key.end(), key_block.begin());
    std::copy(block.begin(), block.end(), input.begin());
    const DesKeySchedule schedule = DesBuildKeySchedule(key_block);
    const DesBlock enciphered =
        DesCryptBlock(schedule, DesDirection::kEncipher, input);
    const std::string enciphered_bytes(enciphered.begin(), enciphered.end());
    EXPECT_EQ(ToHex(enciphered_bytes), ToHex(OpensslDesEcb(key, block, false)));
    EXPECT_EQ(DesCryptBlock(schedule, DesDirection::kDecipher, enciphered),
              input);
  }
  // Pins the reference itself to the known result of the textbook pair, so the comparisons above
  // rest on a fixed value and not only on agreement with openssl.
  EXPECT_EQ(ToHex(OpensslDesEcb(FromHex("133457799BBCDFF1"),
                                FromHex("0123456789ABCDEF"), false)),
            "85E813540F0AB405");
}

TEST(DesBuildKeyScheduleTest, RoundKeysOfTheTextbookKey) {
  const DesKeySchedule schedule =
      DesBuildKeySchedule({0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1});
  // Round keys are 48-bit values in the low bits; the first and the last round are checked.
  EXPECT_EQ(schedule.round_key(0), 0x1B02EFFC7072u);
  EXPECT_EQ(schedule.round_key(15), 0xCB3D8B0E17F5u);
}

TEST(DesEncryptTextTest, IsEcbOverZeroPaddedBlocks) {
  const std::string key = "k9#Pq2Lm";
  const std::string texts[] = {
      "12345678",                       // exactly one block
      "123456789",                      // a second block, padded
      "0000000123.45",                  // a card balance text
      "\xbb\xe1\xd4\xb1\xbf\xa8 card",  // GBK bytes
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    std::string padded = text;
    // Rounds the size up to a multiple of 8 with bytes 0: 8 stays 8, 9 and 13 become 16. That
    // padded form is what openssl must produce after deciphering, while both decryption paths of
    // the unit must give the unpadded text because trailing zeros are stripped.
    padded.resize((text.size() + 7) / 8 * 8, '\0');
    const std::string enciphered = DesEncryptText(text, key);
    EXPECT_EQ(ToHex(enciphered), ToHex(OpensslDesEcb(key, padded, false)));
    EXPECT_EQ(ToHex(OpensslDesEcb(key, enciphered, true)), ToHex(padded));
    EXPECT_EQ(DesDecryptText(enciphered, key), text);
    EXPECT_EQ(DesDecryptHex(DesEncryptHex(text, key), key), text);
  }
}

TEST(DesEncryptTextTest, SizesAndKeys) {
  // An empty text gives no block at all, 8 bytes give one block, and 9 bytes give two.
  EXPECT_EQ(DesEncryptText("", "key"), "");
  EXPECT_EQ(DesEncryptText("abcdefgh", "key").size(), 8u);
  EXPECT_EQ(DesEncryptText("abcdefghi", "key").size(), 16u);
  // A short key is padded with bytes 0; a long one is cut to 8 bytes.
  EXPECT_EQ(DesEncryptText("balance", "abcde"),
            DesEncryptText("balance", std::string("abcde\0\0\0", 8)));
  EXPECT_EQ(DesEncryptText("balance", "abcdefghijkl"),
            DesEncryptText("balance", "abcdefgh"));
  EXPECT_NE(DesEncryptText("balance", "abcdefgh"),
            DesEncryptText("balance", "abcdefgX"));
  // Hex is two upper-case digits per byte.
  const std::string hex = DesEncryptHex("abcdefghi", "key");
  EXPECT_EQ(hex, ToHex(DesEncryptText("abcdefghi", "key")));
  // 9 bytes pad to 16, which is 32 hex digits.
  EXPECT_EQ(hex.size(), 32u);
}

// Because decryption strips every trailing byte 0, such a text could not come back intact, so
// encipherment must refuse it; the exact message is checked.
TEST(DesEncryptTextTest, RefusesATextEndingInByteZero) {
  try {
    (void)DesEncryptText(std::string("abc\0", 4), "key");
    FAIL() << "no exception";
  } catch (const FormatError& error) {
    EXPECT_STREQ(error.what(), "Error: the last char is NULL char.");
  }
}

TEST(DesDecryptTextTest, IgnoresAShortRestAndTrailingZeros) {
  const std::string enciphered = DesEncryptText("abc", "key");
  // "abc" pads to one block; the 3 appended bytes are a short rest that is ignored, and "short"
  // has no whole block at all, so it gives an empty text.
  EXPECT_EQ(DesDecryptText(enciphered + "xyz", "key"), "abc");
  EXPECT_EQ(DesDecryptText("short", "key"), "");
  // An odd last hex digit is ignored; lower-case digits are read.
  const std::string hex =
      platform::text::ToLowerAscii(DesEncryptHex("abc", "key"));
  EXPECT_EQ(DesDecryptHex(hex + "7", "key"), "abc");
}

TEST(HexStrToIntTest, ReadsHexDigitsOfEitherCase) {
  EXPECT_EQ(HexStrToInt("ff"), 255);
  EXPECT_EQ(HexStrToInt("FF"), 255);
  EXPECT_EQ(HexStrToInt("0a1B"), 0xA1B);
  EXPECT_EQ(HexStrToInt(""), 0);
  // Sixteen digits with a top digit of 7 is the largest accepted value; the seventeen-digit value
  // below overflows 63 bits.
  EXPECT_EQ(HexStrToInt("7FFFFFFFFFFFFFFF"), INT64_MAX);
  // A blank, a minus sign and the "0x" prefix are rejected just like a non-hex letter.
  for (const char* bad : {"fg", " 1", "-1", "0x10"}) {
    SCOPED_TRACE(bad);
    try {
      (void)HexStrToInt(bad);
      FAIL() << "no exception";
    } catch (const FormatError& error) {
      EXPECT_STREQ(error.what(), "Error: not a Hex String");
    }
  }
  EXPECT_THROW((void)HexStrToInt("10000000000000000"), std::out_of_range);
  // DesDecryptHex applies the same digit check.
  EXPECT_THROW((void)DesDecryptHex("zz", "key"), FormatError);
}

TEST(EncryptMoneyHexTest, EnciphersThe13CharacterBalanceText) {
  struct Case {
    std::int64_t units;  // 1 yuan = 10000 units
    const char* text;
  };
  const Case cases[] = {
      {1234560, "0000000123.45"},  // 123.456: cut, not rounded
      {1000000, "0000000000100"},  // whole yuan: no point
      {-55000, "-0000000005.5"},   // negative: "-" and 12 characters
      {0, "0000000000000"},
      {1239900, "0000000123.99"},          // .999 stays .99
      {-1, "-000000000.00"},               // -0.0001 cut to two decimals
      {99999999990000, "0009999999999"},   // the largest amount
      {-99999999990000, "-009999999999"},  // the smallest amount
  };
  const std::string key = "CardKey1";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string hex = EncryptMoneyHex(Money::FromUnits(c.units), key);
    EXPECT_EQ(hex, DesEncryptHex(c.text, key));
    EXPECT_EQ(hex.size(), 32u);
    EXPECT_EQ(DesDecryptHex(hex, key), c.text);
  }
}

TEST(EncryptMoneyHexTest, RefusesAnAmountOutOfRange) {
  // Once "000000000000" (twelve zeros) went on the card unenciphered.
  for (std::int64_t units : {100000000000000LL, -100000000000000LL,
                             99999999990001LL, -99999999990001LL}) {
    SCOPED_TRACE(units);
    try {
      (void)EncryptMoneyHex(Money::FromUnits(units), "CardKey1");
      FAIL() << "no exception";
    } catch (const std::out_of_range& error) {
      EXPECT_STREQ(error.what(), "Error: the amount is out of range.");
    }
  }
}

// The standard tables survive formatting and parsing, and a comment-only file changes nothing.
// Site tables altered in PC1, PC2 and two S-boxes are then loaded from a file: they must encipher
// differently from standard DES, still decipher, and give the same result through EncryptMoneyHex
// as through the text path.
TEST(DesTablesTest, SiteTablesReplaceTheStandardOnes) {
  EXPECT_EQ(ParseDesTables(FormatTables(DesTables::Standard())),
            DesTables::Standard());
  EXPECT_EQ(ParseDesTables("# nothing replaced\n"), DesTables::Standard());

  DesTables site = DesTables::Standard();
  site.pc1[3] = 64;           // a parity bit taken into the key
  site.pc2[7] = site.pc2[8];  // a position taken twice
  std::swap(site.sboxes[2][0], site.sboxes[2][5]);
  std::swap(site.sboxes[6][17], site.sboxes[6][40]);
  const TempFile file(FormatTables(site));
  const DesTables loaded = LoadDesTables(file.path());
  EXPECT_EQ(loaded, site);

  const std::string text = "0000000123.45";
  const std::string enciphered = DesEncryptHex(text, "CardKey1", loaded);
  EXPECT_NE(enciphered, DesEncryptHex(text, "CardKey1"));
  EXPECT_EQ(DesDecryptHex(enciphered, "CardKey1", loaded), text);
  EXPECT_EQ(EncryptMoneyHex(Money::FromUnits(1234560), "CardKey1", loaded),
            enciphered);

  // A file may replace some tables only.
  const DesTables only_s5 = ParseDesTables("S5:" + Numbers(63, "3") + " 1");
  EXPECT_EQ(only_s5.pc1, DesTables::Standard().pc1);
  EXPECT_EQ(only_s5.sboxes[3], DesTables::Standard().sboxes[3]);
  EXPECT_EQ(only_s5.sboxes[4][0], 3);
  EXPECT_EQ(only_s5.sboxes[4][63], 1);
}

TEST(DesTablesTest, RefusesAMalformedFile) {
  const std::string cases[] = {
      "PC1: 1 2 3",                       // too few values
      "S1:" + Numbers(65, "1"),           // too many
      "PC1:" + Numbers(55, "1") + " 65",  // beyond the key's 64 bits
      "PC1:" + Numbers(55, "1") + " 0",   // positions count from 1
      "PC2:" + Numbers(47, "1") + " 57",  // beyond the 56 chosen bits
      "S1:" + Numbers(63, "1") + " 16",   // an S-box gives 4 bits
      "S3:" + Numbers(63, "1") + " x",    // not a number
      "S9:" + Numbers(64, "1"),           // no such table
      "57 49",                            // numbers without a label
      "S2:" + Numbers(64, "1") + "\nS2:" + Numbers(64, "1"),  // given twice
  };
  for (const std::string& text : cases) {
    // The texts are long, so only their first 12 and last 4 characters go into the trace.
    SCOPED_TRACE(text.substr(0, 12) + "..." + text.substr(text.size() - 4));
    EXPECT_THROW((void)ParseDesTables(text), FormatError);
  }
  // A file that cannot be read throws IoError, not FormatError.
  EXPECT_THROW((void)LoadDesTables("/nonexistent/des_tables.txt"),
               platform::core::IoError);
}

}  // namespace
}  // namespace backoffice::common
