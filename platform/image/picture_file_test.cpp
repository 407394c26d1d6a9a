/*
 * Tests picture files end to end: JPEG encoding against libjpeg's own quantisation tables at
 * quality 85 and read back from disk by testing::DecodeWithDjpeg, PNG transparency over white,
 * each kind's sniffing, size and decode, and refusal of inputs that are no picture. Quarters gives
 * each quadrant a distinct colour so that swapped channels or misplaced dots fail, and the fixture
 * gives each test a temporary directory for files it writes.
 */
#include "platform/image/picture_file.h"

#include <gtest/gtest.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/core/error.h"
#include "platform/files/atomic_file.h"
#include "platform/image/bmp_file.h"
#include "platform/image/djpeg_testing.h"
#include "platform/image/jpeg_file.h"
#include "platform/image/png_file.h"
#include "platform/image/png_testing.h"

namespace platform::image {
namespace {

// Four quarters of clear colours, so that a decoder's error shows.
Bitmap Quarters(int width, int height) {
  Bitmap picture(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // For 64 × 32: top left red, top right green, bottom left white, bottom right blue.
      const bool right = x >= width / 2, bottom = y >= height / 2;
      picture.set_pixel(x, y,
                        right ? (bottom ? 0x0000FF : 0x00FF00)
                              : (bottom ? 0xFFFFFF : 0xFF0000));
    }
  }
  return picture;
}

// The 64 values of each quantisation table (DQT, 8-bit) of a JPEG file, in
// the file's zig-zag order.
std::vector<std::vector<int>> QuantTables(const std::string& jpeg) {
  std::vector<std::vector<int>> tables;
  // Starts past the two-byte start-of-image marker; each segment is FF, a marker byte and a
  // big-endian length that counts its own two bytes but not the marker.
  std::size_t at = 2;
  while (at + 4 <= jpeg.size() &&
         static_cast<unsigned char>(jpeg[at]) == 0xFF) {
    const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
    const std::size_t length = static_cast<unsigned char>(jpeg[at + 2]) << 8 |
                               static_cast<unsigned char>(jpeg[at + 3]);
    if (marker == 0xDB) {
      // A DQT segment may hold several tables of 65 bytes each: one byte of precision and table
      // number, then 64 values, hence reading from t + 1.
      for (std::size_t t = at + 4; t + 65 <= at + 2 + length; t += 65) {
        std::vector<int> values;
        for (int i = 1; i <= 64; ++i)
          values.push_back(static_cast<unsigned char>(jpeg[t + i]));
        tables.push_back(values);
      }
    }
    // Entropy-coded data follows the scan header, so the walk stops there.
    if (marker == 0xDA) break;
    at += 2 + length;
  }
  return tables;
}

// The natural (row by row) place of each zig-zag position of an 8 x 8 block.
constexpr int kZigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18,
                             11, 4,  5,  12, 19, 26, 33, 40, 48, 41, 34, 27, 20,
                             13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43,
                             36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45,
                             38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// libjpeg's own luminance and chrominance tables at `quality`, zig-zag order.
std::vector<std::vector<int>> LibjpegTables(int quality) {
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  // RGB input makes jpeg_set_defaults build two tables, luminance at index 0 and chrominance at
  // index 1.
  info.in_color_space = JCS_RGB;
  info.input_components = 3;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  std::vector<std::vector<int>> tables;
  for (int t = 0; t < 2; ++t) {
    std::vector<int> values;
    for (int i = 0; i < 64; ++i)
      values.push_back(info.quant_tbl_ptrs[t]->quantval[kZigZag[i]]);
    tables.push_back(values);
  }
  jpeg_destroy_compress(&info);
  return tables;
}

class PictureFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "qv-picture-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which is why the pattern is a mutable std::string.
    dir_ = ::mkdtemp(pattern.data());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(PictureFileTest, JpegAtQuality85HasLibjpegsTablesAndDjpegReadsIt) {
  const Bitmap source = Quarters(64, 32);
  const std::string jpeg = EncodeJpeg(source, 85);
  EXPECT_EQ(QuantTables(jpeg), LibjpegTables(85));
  EXPECT_EQ(ReadJpegSize(jpeg), (PictureSize{64, 32}));

  SaveJpegFile(source, dir_ / "q.jpg", 85);
  const std::optional<Bitmap> read = testing::DecodeWithDjpeg(dir_ / "q.jpg");
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->width(), 64);
  ASSERT_EQ(read->height(), 32);
  // The centre of each quarter keeps its colour within JPEG's loss.
  for (const auto& [x, y] : {std::pair{8, 8}, {56, 8}, {8, 24}, {56, 24}}) {
    const Color want = source.pixel(x, y), got = read->pixel(x, y);
    EXPECT_NEAR(RedOf(got), RedOf(want), 24) << x << "," << y;
    EXPECT_NEAR(GreenOf(got), GreenOf(want), 24) << x << "," << y;
    EXPECT_NEAR(BlueOf(got), BlueOf(want), 24) << x << "," << y;
  }
}

TEST_F(PictureFileTest, PngDecodesWithTransparencyOverWhite) {
  const std::string png =
      testing::MakePng(2, 2, {0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0x12345600});
  EXPECT_EQ(ReadPngSize(png), (PictureSize{2, 2}));
  const Bitmap picture = DecodePicture(png);
  ASSERT_EQ(picture.width(), 2);
  EXPECT_EQ(picture.pixel(0, 0), 0xFF0000u);
  EXPECT_EQ(picture.pixel(1, 0), 0x00FF00u);
  EXPECT_EQ(picture.pixel(0, 1), 0x0000FFu);
  // The alpha-0 dot's own colour 0x123456 leaves no trace.
  EXPECT_EQ(picture.pixel(1, 1), 0xFFFFFFu);  // fully transparent
}

TEST_F(PictureFileTest, KindsAreToldByTheirBytes) {
  const std::string jpeg = EncodeJpeg(Quarters(10, 6), 85);
  const std::string png = testing::MakePng(3, 1, {0, 0, 0});
  const std::string bmp = EncodeBmp(Quarters(5, 4));
  struct Case {
    std::string bytes;
    PictureKind kind;
    PictureSize size;
  };
  const Case cases[] = {{jpeg, PictureKind::kJpeg, {10, 6}},
                        {png, PictureKind::kPng, {3, 1}},
                        {bmp, PictureKind::kBmp, {5, 4}}};
  for (const Case& c : cases) {
    EXPECT_EQ(SniffPicture(c.bytes), c.kind);
    EXPECT_EQ(ReadPictureSize(c.bytes), c.size);
    const Bitmap picture = DecodePicture(c.bytes);
    EXPECT_EQ((PictureSize{picture.width(), picture.height()}), c.size);
  }
}

TEST_F(PictureFileTest, RefusesWhatIsNoPicture) {
  const std::string jpeg = EncodeJpeg(Quarters(16, 16), 85);
  const std::string png =
      testing::MakePng(4, 4, std::vector<std::uint32_t>(16, 0xFF));
  // The empty string and the HTML page carry no signature and fail at sniffing; the cut JPEG and
  // PNG are sniffed correctly and fail inside libjpeg and libpng.
  const std::string refused[] = {
      "",                              // nothing
      "<html>not found</html>",        // an error page saved as a picture
      jpeg.substr(0, 20),              // a JPEG cut inside its header
      png.substr(0, png.size() - 20),  // a PNG without its last data
  };
  for (const std::string& bytes : refused) {
    EXPECT_THROW(DecodePicture(bytes), core::FormatError) << bytes.size();
  }
  EXPECT_THROW(ReadPictureSize("GIF89a"), core::FormatError);
  EXPECT_THROW(EncodeJpeg(Bitmap(), 85), core::FormatError);
}

}  // namespace
}  // namespace platform::image
