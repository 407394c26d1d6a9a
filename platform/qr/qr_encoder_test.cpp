/*
 * Checks the encoder against hand-worked bit layouts, the standard's capacity and format tables
 * and a hand-scored penalty, then reads whole symbols back with zbarimg. The plain tests call the
 * static helpers, or call Encode and then inspect data_codewords, mode_used and IsDark. The zbar
 * fixture decodes each symbol through Read, which maps IsDark onto the column-first DotReader and
 * writes its pictures into a folder that SetUp makes and TearDown removes.
 */
#include "platform/qr/qr_encoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/qr/zbar_reader.h"
#include "platform/text/cp936.h"

namespace platform::qr {
namespace {

// Views the string's bytes without copying, so the span lives only as long as the string: a named
// string, or a temporary used within the same full expression.
std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Repeats NextSegment from where the last segment ended, as automatic mode does; each returned
// length must be at least 1 for the loop to end.
std::vector<Segment> SegmentsOf(const std::string& text, int version) {
  std::vector<Segment> out;
  for (std::size_t pos = 0; pos < text.size();) {
    const Segment seg = QrEncoder::NextSegment(Bytes(text), pos, version);
    out.push_back(seg);
    pos += static_cast<std::size_t>(seg.length);
  }
  return out;
}

// Produces text such as "alnum3 num20"; kNames follows the QrMode order.
std::string SegmentsText(const std::vector<Segment>& segments) {
  static const char* const kNames[] = {"num", "alnum", "byte", "kanji"};
  std::string out;
  for (const Segment& s : segments) {
    if (!out.empty()) out += ' ';
    out += kNames[static_cast<int>(s.mode)] + std::to_string(s.length);
  }
  return out;
}

TEST(QrEncoderTest, SegmentsGreedilyWithJis) {
  struct Case {
    std::string text;
    const char* want;
  };
  // Costs at version 1, where counts take 10 bits for digits, 9 for alphanumerics and 8 for bytes:
  // "abc1234" as byte7 is 4 + 8 + 56 = 68 bits, while byte3 num4 is 36 + 28 = 64, so it splits;
  // "abc123" gives 60 either way and stays whole.
  const Case cases[] = {
      {"0123456789", "num10"},
      {"ABC" + std::string(20, '7'), "alnum3 num20"},
      {"abc123", "byte6"},  // equal costs stay one segment
      {"abc1234", "byte3 num4"},
      {"123ABC", "alnum6"},  // the digits move into the wider mode
      {"1234567ABCDEFGHIJ", "num7 alnum10"},
      {"ABCDEF0123456789ABCDEF",
       "alnum22"},  // the narrower run is not worth it
      {"\x81\x40\x81\x41"
       "12",
       "kanji4 num2"},
      {"\xEB\xBF"
       "ABCDEFGHIJ",
       "kanji2 alnum10"},  // the last Kanji pair
      {"\xEB\xC0"
       "ABCDEFGHIJ",
       "byte2 alnum10"},  // past the Kanji set
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // All texts are costed for version 1; the count fields grow at larger versions, so the choice
    // there can differ.
    EXPECT_EQ(SegmentsText(SegmentsOf(c.text, 1)), c.want);
  }
}

TEST(QrEncoderTest, WithoutJisEverythingIsOneByteSegment) {
  QrEncoder encoder;
  // Without use_jis the digits get no numeric segment.
  ASSERT_TRUE(encoder.Encode(Bytes("0123456789"), {.version = 1, .level = 1}));
  EXPECT_EQ(encoder.mode_used(), static_cast<int>(QrMode::kByte));
  // 0100 (8-bit), count 00001010, then '0' = 0x30.
  EXPECT_EQ(encoder.data_codewords()[0], 0x40);
  EXPECT_EQ(encoder.data_codewords()[1], 0xA3);

  ASSERT_TRUE(encoder.Encode({}, {.version = 1}));
  EXPECT_EQ(encoder.mode_used(), kAutomatic);    // no segment at all
  EXPECT_EQ(encoder.data_codewords()[0], 0x00);  // the terminator
  // Pad codewords alternate 0xEC, 0x11 from the first free codeword on.
  EXPECT_EQ(encoder.data_codewords()[1], 0xEC);
  EXPECT_EQ(encoder.data_codewords()[2], 0x11);
}

TEST(QrEncoderTest, OneMHoldsFourteenBytes) {
  QrEncoder encoder;
  // 1-M has 16 data codewords, 128 bits.
  EXPECT_EQ(QrEncoder::DataCodewords(1, 1), 16);
  EXPECT_TRUE(
      encoder.Encode(Bytes(std::string(14, 'a')), {.version = 1, .level = 1}));
  // 4 + 8 + 112 bits, then the terminator fills the last codeword: no pad.
  EXPECT_EQ(encoder.data_codewords()[15], ('a' & 0x0F) << 4);
  // 15 bytes need 4 + 8 + 120 = 132 bits, four more than 1-M holds.
  EXPECT_FALSE(
      encoder.Encode(Bytes(std::string(15, 'a')), {.version = 1, .level = 1}));
  // A failed Encode leaves size 0, so nothing of the earlier successful symbol stays readable.
  EXPECT_EQ(encoder.size(), 0);

  // 13 bytes take 116 bits; the 4-bit terminator makes 120, filling 15 codewords and leaving one
  // for padding.
  ASSERT_TRUE(
      encoder.Encode(Bytes(std::string(13, 'a')), {.version = 1, .level = 1}));
  EXPECT_EQ(encoder.data_codewords()[15], 0xEC);  // one pad codeword

  // 25 alphanumerics in 1-L leave one bit: the terminator is cut to it.
  ASSERT_TRUE(encoder.Encode(Bytes(std::string(25, 'A')),
                             {.version = 1, .level = 0, .mode = 1}));
  // 19 data codewords give 152 bits and 4 + 9 + 12 x 11 + 6 = 151, so the one-bit terminator is
  // the lowest bit of codeword 18 and no pad follows.
  EXPECT_EQ(encoder.data_codewords()[18] & 0x01, 0);
  EXPECT_NE(encoder.data_codewords()[18], 0xEC);
}

TEST(QrEncoderTest, StructuredAppendHeaderCountsAgainstCapacity) {
  QrEncoder encoder;
  const SymbolRequest second_of_three = {.version = 1,
                                         .level = 1,
                                         .append_count = 3,
                                         .append_number = 2,
                                         .parity = 0x5A};
  // The 20 header bits plus 4 + 8 + 112 for 14 bytes make 144 bits, beyond the 128 of 1-M,
  // although 14 bytes fit without the header.
  EXPECT_FALSE(encoder.Encode(Bytes(std::string(14, 'a')), second_of_three));
  // 11 bytes: 20 + 12 + 88 = 120 bits fit.
  ASSERT_TRUE(encoder.Encode(Bytes(std::string(11, 'a')), second_of_three));
  // 0011, symbol 1 (0-based), count 2 (0-based), parity 5A, then 0100.
  EXPECT_EQ(encoder.data_codewords()[0], 0x31);
  EXPECT_EQ(encoder.data_codewords()[1], 0x25);
  EXPECT_EQ(encoder.data_codewords()[2], 0xA4);
}

TEST(QrEncoderTest, KanjiValues) {
  // The values follow the standard's rule: subtract 0x8140 from pairs 0x8140-0x9FFC, or 0xC140
  // from pairs 0xE040-0xEBBF, then take high byte x 0xC0 + low byte. For 0x9FFC, 0x1EBC gives 30 x
  // 192 + 188 = 5948 = 0x173C.
  EXPECT_EQ(QrEncoder::KanjiValue(0x81, 0x40), 0);
  EXPECT_EQ(QrEncoder::KanjiValue(0x9F, 0xFC), 0x173C);
  EXPECT_EQ(QrEncoder::KanjiValue(0xE0, 0x40), 0x1740);
  EXPECT_EQ(QrEncoder::KanjiValue(0xEB, 0xBF), 0x1FFF);
  // 0xEBC0 lies past the last Kanji pair, 0x7F is no valid second byte, and 0xA0 falls between the
  // two lead-byte ranges.
  EXPECT_EQ(QrEncoder::KanjiValue(0xEB, 0xC0), -1);
  EXPECT_EQ(QrEncoder::KanjiValue(0x81, 0x7F), -1);
  EXPECT_EQ(QrEncoder::KanjiValue(0xA0, 0x40), -1);

  QrEncoder encoder;
  const SymbolRequest kanji = {.version = 1, .mode = 3};
  // Fixed Kanji mode with two valid pairs. The failures below are a pair outside the set, a
  // dangling lead byte, and lowercase letters that neither numeric nor alphanumeric mode can hold.
  EXPECT_TRUE(encoder.Encode(Bytes("\x81\x40\xE0\x40"), kanji));
  EXPECT_FALSE(encoder.Encode(Bytes("\xEB\xC0"), kanji));
  EXPECT_FALSE(encoder.Encode(Bytes("\x81\x40\x81"), kanji));  // odd length
  EXPECT_FALSE(encoder.Encode(Bytes("12a"), {.version = 1, .mode = 0}));
  EXPECT_FALSE(encoder.Encode(Bytes("ab"), {.version = 1, .mode = 1}));
}

// The expected numbers are the standard's capacity table. For 1-L bytes, 19 codewords are 152
// bits; taking off 4 for the mode and 8 for the count leaves 140, room for 17 bytes.
TEST(QrEncoderTest, CapacitiesAreTheStandards) {
  struct Case {
    int version, level;
    int numeric, alnum, bytes, kanji;
  };
  const Case cases[] = {
      {1, 0, 41, 25, 17, 10},         {1, 3, 17, 10, 7, 4},
      {10, 1, 513, 311, 213, 131},    {40, 0, 7089, 4296, 2953, 1817},
      {40, 3, 3057, 1852, 1273, 784},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version * 10 + c.level);
    EXPECT_EQ(QrEncoder::Capacity(c.version, c.level, QrMode::kNumeric),
              c.numeric);
    EXPECT_EQ(QrEncoder::Capacity(c.version, c.level, QrMode::kAlphanumeric),
              c.alnum);
    EXPECT_EQ(QrEncoder::Capacity(c.version, c.level, QrMode::kByte), c.bytes);
    EXPECT_EQ(QrEncoder::Capacity(c.version, c.level, QrMode::kKanji), c.kanji);
  }
}

TEST(QrEncoderTest, FormatAndVersionInformation) {
  // The standard's table of format bits (after the XOR mask).
  EXPECT_EQ(QrEncoder::FormatBits(0, 0), 0x77C4u);
  EXPECT_EQ(QrEncoder::FormatBits(1, 0), 0x5412u);
  EXPECT_EQ(QrEncoder::FormatBits(2, 0), 0x355Fu);
  EXPECT_EQ(QrEncoder::FormatBits(3, 0), 0x1689u);
  EXPECT_EQ(QrEncoder::FormatBits(1, 5), 0x40CEu);
  EXPECT_EQ(QrEncoder::VersionBits(7), 0x07C94u);
  EXPECT_EQ(QrEncoder::VersionBits(40), 0x28C69u);

  auto encoder = std::make_unique<QrEncoder>();
  ASSERT_TRUE(
      encoder->Encode(Bytes("HELLO"), {.version = 7, .level = 2, .mask = 3}));
  // Version 7 is the smallest that carries version information, so both version blocks are
  // present.
  const int size = encoder->size();
  ASSERT_EQ(size, 45);
  const std::uint32_t format = QrEncoder::FormatBits(2, 3);
  // Checks format bits 0-5 down column 8 from the top and bits 8-14 in the last seven rows of
  // column 8; bits 6 and 7 and the second copy go unchecked.
  for (int k = 0; k <= 5; ++k)
    EXPECT_EQ(encoder->IsDark(k, 8), ((format >> k) & 1) != 0);
  for (int k = 8; k < 15; ++k) {
    EXPECT_EQ(encoder->IsDark(size - 15 + k, 8), ((format >> k) & 1) != 0);
  }
  // Row size - 8 = 37, column 8.
  EXPECT_TRUE(encoder->IsDark(size - 8, 8));  // the dark module
  const std::uint32_t version = QrEncoder::VersionBits(7);
  // Bit k sits at row size - 11 + k % 3, column k / 3 in the lower-left block, and transposed in
  // the upper-right one; k = 17 lands at row 36, column 5.
  for (int k = 0; k < 18; ++k) {
    EXPECT_EQ(encoder->IsDark(size - 11 + k % 3, k / 3),
              ((version >> k) & 1) != 0);
    EXPECT_EQ(encoder->IsDark(k / 3, size - 11 + k % 3),
              ((version >> k) & 1) != 0);
  }
  EXPECT_EQ(encoder->mask_used(), 3);
}

TEST(QrEncoderTest, MaskPenaltyOfHandMadeMatrices) {
  // All light 21 x 21: 42 runs of 21 (19 each), 400 blocks, 0 % dark.
  const std::vector<std::uint8_t> light(21 * 21, 0);
  // The stride equals the size for these packed vectors; IsDark shows that the encoder's own
  // matrix keeps its rows kMaxModules bytes apart.
  EXPECT_EQ(QrEncoder::MaskPenalty(light.data(), 21, 21),
            42 * 19 + 400 * 3 + 100);

  // Every row of 7 is dark, light, dark x 3, light, dark: a finder-like row
  // between both edges (7 x 40), seven uniform columns (5 each), two 2 x 2
  // blocks per pair of rows, 71 % dark.
  std::vector<std::uint8_t> rows;
  for (int r = 0; r < 7; ++r) rows.insert(rows.end(), {1, 0, 1, 1, 1, 0, 1});
  // 71 % dark is 21 points from half: four whole steps of 5 at 10 each give 40. No row holds a run
  // of five, since the longest is three.
  EXPECT_EQ(QrEncoder::MaskPenalty(rows.data(), 7, 7), 280 + 35 + 12 * 3 + 40);
}

TEST(QrEncoderTest, RefusesRequestsOutOfRange) {
  QrEncoder encoder;
  // Each request changes one field and keeps the others at their defaults, so that field alone
  // makes it fail.
  const SymbolRequest bad[] = {
      {.version = 0},
      {.version = 41},
      {.level = 4},
      {.mode = 4},
      {.mask = 8},
      {.append_count = 17},
      {.append_count = 2, .append_number = 3},
  };
  for (const SymbolRequest& r : bad)
    EXPECT_FALSE(encoder.Encode(Bytes("1"), r));
  // One digit more than kMaxPieceBytes is refused, even in numeric mode at 40-L.
  EXPECT_FALSE(encoder.Encode(Bytes(std::string(kMaxPieceBytes + 1, '1')),
                              {.version = 40, .mode = 0}));
}

// Each process gets its own folder under the temporary directory, so concurrent test runs share no
// picture files; TearDown removes the folder with everything in it.
class QrEncoderZbarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("qr-encoder-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::optional<std::string> Read(const QrEncoder& encoder,
                                  const std::string& name) {
    // DotReader takes column then row, so the arguments are swapped into IsDark's row, column
    // order. Each module is drawn 3 x 3 pixels inside a light border four modules wide.
    return ReadQrWithZbar(
        encoder.size(), encoder.size(),
        [&encoder](int x, int y) { return encoder.IsDark(y, x); }, folder_,
        name,
        /*scale=*/3, /*margin=*/4);
  }

  std::filesystem::path folder_;
};

// The longest prefix of `text` of at most `limit` bytes that ends on a
// character boundary of GBK.
std::string CutGbk(const std::string& text, std::size_t limit) {
  // Any byte from 0x81 up is taken as the lead of a two-byte character when a byte follows it, so
  // a cut never splits a pair. For example, "ab" and two pairs with limit 5 stop after the first
  // pair, at 4 bytes.
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t len =
        static_cast<unsigned char>(text[end]) >= 0x81 && end + 1 < text.size()
            ? 2
            : 1;
    if (end + len > limit) break;
    end += len;
  }
  return text.substr(0, end);
}

TEST_F(QrEncoderZbarTest, EveryLevelOfSmallAndLargeVersionsReadsBack) {
  const std::string ascii_seed =
      "https://pay.example.com/q?id=0123456789&t=ABCxyz~!";
  const std::string gbk_seed =
      text::ToGbk("结账单二维码：扫码开票，谢谢光临！发票号码 20240101 ")
          .bytes();
  auto encoder = std::make_unique<QrEncoder>();
  for (const int version : {1, 7, 20, 40}) {
    for (int level = 0; level < 4; ++level) {
      // Both texts are filled up to the 8-bit capacity of the version and level, so each symbol is
      // as full as automatic mode without JIS allows; the GBK text may end one byte short to keep
      // its last pair whole.
      const std::size_t capacity = static_cast<std::size_t>(
          QrEncoder::Capacity(version, level, QrMode::kByte));
      std::string ascii, gbk;
      while (ascii.size() < capacity) ascii += ascii_seed;
      while (gbk.size() < capacity) gbk += gbk_seed;
      ascii.resize(capacity);
      gbk = CutGbk(gbk, capacity);
      for (const std::string* text : {&ascii, &gbk}) {
        SCOPED_TRACE("version " + std::to_string(version) + " level " +
                     std::to_string(level) +
                     (text == &ascii ? " ascii" : " gbk"));
        ASSERT_TRUE(encoder->Encode(Bytes(*text),
                                    {.version = version, .level = level}));
        // The bytes must come back unchanged, including GBK bytes that are not UTF-8.
        EXPECT_EQ(Read(*encoder, "symbol"), *text);
      }
    }
  }
}

TEST_F(QrEncoderZbarTest, EveryMaskAndSegmentModeReadsBack) {
  auto encoder = std::make_unique<QrEncoder>();
  const std::string mixed =
      "ORDER 20240101 0001234567 total:12.50 yuan, thanks";
  for (int mask = 0; mask < 8; ++mask) {
    SCOPED_TRACE(mask);
    // use_jis lets automatic mode split the text into numeric, alphanumeric and 8-bit segments,
    // and each of the eight masks is forced in turn.
    ASSERT_TRUE(encoder->Encode(
        Bytes(mixed),
        {.version = 5, .level = 1, .mask = mask, .use_jis = true}));
    EXPECT_EQ(Read(*encoder, "mask"), mixed);
  }
  // 7,089 digits are the numeric capacity of 40-L, the most any symbol holds.
  ASSERT_TRUE(encoder->Encode(Bytes(std::string(7089, '9')),
                              {.version = 40, .mode = 0}));
  EXPECT_EQ(Read(*encoder, "digits"), std::string(7089, '9'));
}

}  // namespace
}  // namespace platform::qr
