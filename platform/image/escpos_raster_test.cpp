/*
 * Tests the raster encoder against exact byte strings: IsBlackDot's luminance cut, whole sequences
 * for one dot, no rows and a two-band column, the two-byte width in a wide band's header, and
 * lengths known before writing. Every expected length follows one rule: 10 bytes of Head and Tail,
 * then per band of up to 24 rows 5 header bytes and 3 bytes per column, with one LF between bands.
 */
#include "platform/image/escpos_raster.h"

#include <gtest/gtest.h>

#include <array>

namespace platform::image {
namespace {

std::string Head() { return std::string("\x1B\x40\x0A\x1B\x33\x18", 6); }
std::string Tail() { return std::string("\x1B\x33\x1E\x0A", 4); }

TEST(EscPosRasterTest, ThresholdsByLuminance) {
  struct Case {
    Color color;
    bool black;
  };
  const Case cases[] = {
      {0x7E7E7E, true},   // grey 126 prints
      {0x7F7F7F, false},  // grey 127 does not
      {0xFF0000, true},   // red, luminance 76.5
      {0x00FF00, false},  // green, 150.45
      {0x0000FF, true},   // blue, 28.05
      {kBlack, true},    {kWhite, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.color);
    EXPECT_EQ(IsBlackDot(c.color), c.black);
  }
}

TEST(EscPosRasterTest, ByteExactSequences) {
  MonoImage one_black{1, 1, {1}};
  EXPECT_EQ(
      EscPosRaster(one_black),
      Head() + std::string("\x1B\x2A\x21\x01\x00\x80\x00\x00", 8) + Tail());

  MonoImage no_rows{7, 0, {}};
  EXPECT_EQ(EscPosRaster(no_rows), Head() + Tail());
  EXPECT_EQ(EscPosRaster(no_rows).size(), 10u);

  // Two bands of one column: rows 0, 9, 23 and 24 black; one LF between.
  MonoImage column{1, 25, std::vector<std::uint8_t>(25, 0)};
  for (const int r : {0, 9, 23, 24})
    column.dots[static_cast<std::size_t>(r)] = 1;
  // Row 0 is bit 0x80 of the first byte, row 9 is bit 0x40 of the second (9 - 8 = 1 place down)
  // and row 23 is bit 0x01 of the third; row 24 opens the second band.
  EXPECT_EQ(EscPosRaster(column),
            Head() + std::string("\x1B\x2A\x21\x01\x00\x80\x40\x01\x0A", 9) +
                std::string("\x1B\x2A\x21\x01\x00\x80\x00\x00", 8) + Tail());
}

TEST(EscPosRasterTest, WideBandCarriesTheHighByteOfTheWidth) {
  MonoImage band{420, 24, std::vector<std::uint8_t>(420 * 24, 0)};
  band.dots[419] = 1;  // top right
  const std::string bytes = EscPosRaster(band);
  ASSERT_EQ(bytes.size(), EscPosRasterLength(420, 24));
  // 420 is 0x01A4, so the width follows as low byte A4, then high byte 01.
  EXPECT_EQ(bytes.substr(6, 5), std::string("\x1B\x2A\x21\xA4\x01", 5));
  // Offset 11 is the 6 Head bytes plus the 5-byte band header; column 419 starts 3 × 419 bytes
  // later.
  EXPECT_EQ(bytes.substr(11 + 3 * 419, 3), std::string("\x80\x00\x00", 3));
  EXPECT_EQ(bytes.substr(bytes.size() - 4), Tail());
}

TEST(EscPosRasterTest, LengthIsKnownBeforeWriting) {
  // 420 × 210 is 9 bands: 10 + 9 × (5 + 1260) + 8 LFs = 11403.
  EXPECT_EQ(EscPosRasterLength(420, 210), 11403u);
  EXPECT_EQ(EscPosRasterLength(200, 120), 3039u);
  EXPECT_EQ(EscPosRasterLength(800, 800), 81813u);
  EXPECT_EQ(EscPosRasterLength(9, 0), 10u);

  MonoImage big{800, 800, std::vector<std::uint8_t>(800 * 800, 1)};
  std::array<char, 32768> block;
  block.fill('x');
  EXPECT_THROW(WriteEscPosRaster(big, block), RasterTooLong);
  EXPECT_EQ(block[0], 'x');  // nothing written
  // 13 bands: 10 + 13 × 2405 + 12 = 31287, within the 32768 block that 81813 overflowed.
  MonoImage fits{800, 312, std::vector<std::uint8_t>(800 * 312, 1)};
  EXPECT_EQ(WriteEscPosRaster(fits, block), EscPosRasterLength(800, 312));
}

}  // namespace
}  // namespace platform::image
