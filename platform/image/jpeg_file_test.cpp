/*
 * Tests JPEG decoding on files libjpeg itself writes: a grey half-black picture that must
 * threshold to black on its left half only, a plain-coloured 1999 × 999 encoding decoded at each
 * scale DecodeJpegAtLeast can choose, and damaged inputs that must give FormatError.
 */
#include "platform/image/jpeg_file.h"

#include <gtest/gtest.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include "platform/core/error.h"
#include "platform/image/escpos_raster.h"

namespace platform::image {
namespace {

// A 16 x 8 grey JPEG: the left 8 columns black, the right 8 white.
std::string HalfBlackJpeg() {
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = 16;
  info.image_height = 8;
  info.input_components = 1;
  info.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  jpeg_start_compress(&info, TRUE);
  unsigned char row[16];
  for (int x = 0; x < 16; ++x) row[x] = x < 8 ? 0 : 255;
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string bytes(reinterpret_cast<char*>(out), size);
  free(out);
  return bytes;
}

TEST(DecodeJpegTest, DecodesAndThresholds) {
  const Bitmap picture = DecodeJpeg(HalfBlackJpeg());
  ASSERT_EQ(picture.width(), 16);
  ASSERT_EQ(picture.height(), 8);
  const MonoImage mono = ThresholdMono(picture);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x)
      EXPECT_EQ(mono.black(x, y), x < 8) << x << "," << y;
  }
}

TEST(DecodeJpegTest, DecodesAtTheSmallestEighthAtLeastAsWide) {
  const std::string photo = EncodeJpeg(Bitmap(1999, 999, 0x3366CC), 90);
  struct Case {
    int min_width, width, height;
  };
  // Each width is 1999 × M / 8 rounded up: 266 needs M = 2, as M = 1 gives only 250; 1751 exceeds
  // the 1750 of M = 7, so no scale below 8/8 is wide enough. Heights scale alike: 999 × 5 / 8
  // rounded up is 625.
  const Case cases[] = {
      {1024, 1250, 625},  // 5/8, sizes rounded up
      {266, 500, 250},    // 2/8
      {1, 250, 125},      // 1/8
      {1750, 1750, 875},  // 7/8 is just wide enough
      {1751, 1999, 999},  // the stored size
      {5000, 1999, 999},  // never larger than stored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.min_width);
    const Bitmap picture = DecodeJpegAtLeast(photo, c.min_width);
    ASSERT_EQ(picture.width(), c.width);
    ASSERT_EQ(picture.height(), c.height);
    // A plain picture should keep its colour at every scale; two corners and the centre are
    // checked within 3.
    for (const Color dot :
         {picture.pixel(0, 0), picture.pixel(c.width / 2, c.height / 2),
          picture.pixel(c.width - 1, c.height - 1)}) {
      EXPECT_NEAR(RedOf(dot), 0x33, 3);
      EXPECT_NEAR(GreenOf(dot), 0x66, 3);
      EXPECT_NEAR(BlueOf(dot), 0xCC, 3);
    }
  }
}

TEST(DecodeJpegTest, DamagedFilesGiveAnError) {
  const std::string good = HalfBlackJpeg();
  EXPECT_THROW(DecodeJpeg(""), core::FormatError);
  EXPECT_THROW(DecodeJpeg("BM not a jpeg at all"), core::FormatError);
  // A real file cut after forty bytes, inside its header.
  EXPECT_THROW(DecodeJpeg(good.substr(0, 40)), core::FormatError);
}

}  // namespace
}  // namespace platform::image
