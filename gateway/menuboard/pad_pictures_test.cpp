/*
 * Tests the dish picture conversion inside a temporary program folder: the sizes written for JPEG
 * and PNG sources and the header of the 24-bit BMP thumbnail, closeness to scaling the whole
 * source bicubically, refusal of what is no picture or too large with no file left behind,
 * thumbnails made only from real pictures, and paths built only from plain dish codes. The
 * fixture's TempAppDir is where DishPicturePaths resolves, as the path checks show.
 */
#include "gateway/menuboard/pad_pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gateway/data/temp_app_dir_fake.h"
#include "platform/core/error.h"
#include "platform/files/atomic_file.h"
#include "platform/image/bmp_file.h"
#include "platform/image/djpeg_testing.h"
#include "platform/image/jpeg_file.h"
#include "platform/image/png_testing.h"
#include "platform/image/resize.h"

namespace gateway::menuboard {
namespace {

namespace image = platform::image;

// The little-endian 32-bit value at `at`: the loop starts at the highest byte (i = 3) and shifts
// each lower one in below it, so the bytes 36 00 00 00 give 54. There is no bounds check; the
// caller asserts the size first.
std::uint32_t U32(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = v << 8 |
        static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return v;
}
// The little-endian 16-bit value at `at`, e.g. 18 00 gives 24.
std::uint32_t U16(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) |
         static_cast<unsigned char>(bytes[at + 1]) << 8;
}

class PadPicturesTest : public ::testing::Test {
 protected:
  gateway::data::TempAppDir dir_;
};

TEST_F(PadPicturesTest, WritesAJpegPictureAndA24BitThumbnail) {
  struct Case {
    const char* what;
    std::string source;
    int max_width, thumb_width;
    int picture_w, picture_h, thumb_w, thumb_h;
  };
  // Worked sizes: 2000x1000 at max 1024 gives 1024 x 1024*1000/2000 = 512, thumbnail 266*1000/2000
  // = 133; 100x50 is clamped to its own width 100, so 100x50, while the thumbnail grows to
  // 266x133; 300x199 at 200 gives 200*199/300 = 132 (132.67 cut), thumbnail 100*199/300 = 66.
  const Case cases[] = {
      {"a wide photo is scaled down to the picture width",
       image::EncodeJpeg(image::Bitmap(2000, 1000, 0x808080), 90), 1024, 266,
       1024, 512, 266, 133},
      {"a narrow one keeps its size; the thumbnail may be wider",
       image::testing::MakePlainPng(100, 50, 0x2060A0), 1024, 266, 100, 50, 266,
       133},
      {"heights are cut by integer division",
       image::testing::MakePlainPng(300, 199, 0x102030), 200, 100, 200, 132,
       100, 66},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DishPictureFiles files = DishPicturePaths("01001");
    const ConvertResult result =
        ConvertPictureBytes(c.source, files, c.max_width, c.thumb_width);
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_EQ(files.picture, dir_.path() / "CaipPic" / "01001.bmp");
    // A name starting with '.' would be a ".name.new" file staged by the replacement and never
    // renamed or removed.
    for (const auto& entry :
         std::filesystem::directory_iterator(files.picture.parent_path())) {
      EXPECT_NE(entry.path().filename().string()[0], '.');  // nothing staged
    }

    const std::optional<image::Bitmap> picture =
        image::testing::DecodeWithDjpeg(files.picture);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->width(), c.picture_w);
    EXPECT_EQ(picture->height(), c.picture_h);

    const std::string bmp = platform::files::ReadFile(files.thumbnail);
    ASSERT_GE(bmp.size(), 54u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(U32(bmp, 2), bmp.size());  // file size
    // 54 is the 14-byte file header plus the 40-byte info header, with no palette.
    EXPECT_EQ(U32(bmp, 10), 54u);        // dots after both headers
    EXPECT_EQ(U32(bmp, 14), 40u);        // BITMAPINFOHEADER
    EXPECT_EQ(static_cast<int>(U32(bmp, 18)), c.thumb_w);
    EXPECT_EQ(static_cast<int>(U32(bmp, 22)), c.thumb_h);  // bottom-up
    EXPECT_EQ(U16(bmp, 26), 1u);                           // planes
    EXPECT_EQ(U16(bmp, 28), 24u);                          // bits per dot
    EXPECT_EQ(U32(bmp, 30), 0u);                           // no compression
    // Each BMP row is padded to a multiple of 4 bytes: 266 dots * 3 = 798 bytes round up to 800,
    // so 54 + 800*133 = 106454 bytes.
    const std::size_t row =
        (static_cast<std::size_t>(c.thumb_w) * 3 + 3) / 4 * 4;
    EXPECT_EQ(bmp.size(), 54 + row * static_cast<std::size_t>(c.thumb_h));
  }
}

// A photo-like picture: smooth shades, a sharp-edged disc and fine stripes
// that a picture made from too few dots would blur.
image::Bitmap PhotoLike(int width, int height) {
  image::Bitmap picture(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // A disc of radius height/3 around (width/3, height/2), since its squared distance is
      // compared with height*height/9.
      const bool disc = (x - width / 3) * (x - width / 3) +
                            (y - height / 2) * (y - height / 2) <
                        height * height / 9;
      // Stripes with a period of 12 dots along the diagonal, amplitude 60 around blue 128, so blue
      // stays within 68..188.
      const int stripes =
          static_cast<int>(60 * std::sin((x + y) * 2 * 3.14159265 / 12));
      const int r = disc ? 220 : x * 200 / width + 20;
      const int g = disc ? 40 : y * 200 / height + 20;
      const int b = 128 + stripes;
      picture.set_pixel(x, y, static_cast<image::Color>(r << 16 | g << 8 | b));
    }
  }
  return picture;
}

// The mean and the largest difference of one channel of two pictures of one
// size.
struct Difference {
  double mean = 0;
  int largest = 0;
};
// Both pictures must have the same size, since b's dots are indexed by a's count; the mean is over
// every dot's three channels.
Difference Compare(const image::Bitmap& a, const image::Bitmap& b) {
  Difference d;
  const std::vector<image::Color>& x = a.dots();
  const std::vector<image::Color>& y = b.dots();
  for (std::size_t i = 0; i < x.size(); ++i) {
    for (const int shift : {16, 8, 0}) {
      const int delta = std::abs(static_cast<int>((x[i] >> shift) & 0xFF) -
                                 static_cast<int>((y[i] >> shift) & 0xFF));
      d.mean += delta;
      d.largest = std::max(d.largest, delta);
    }
  }
  d.mean /= static_cast<double>(x.size()) * 3;
  return d;
}

TEST_F(PadPicturesTest, PicturesStayCloseToScalingTheWholeSource) {
  // The source is decoded near the size it is needed at (libjpeg's scaled
  // inverse DCT, a filter of its own) and the thumbnail made from the
  // picture; both must stay close to the whole source scaled bicubically.
  struct Case {
    const char* what;
    int source_w, source_h, max_width, thumb_width;
  };
  // In the tall case the picture is 583 x 583*1000/600 = 971 and the thumbnail 260 x 433; in the
  // third the 266-wide thumbnail is wider than the 200-wide picture, so it is scaled from the
  // decoded source instead.
  const Case cases[] = {
      {"a wide photo", 1200, 800, 700, 266},
      {"a tall photo", 600, 1000, 583, 260},
      {"a thumbnail wider than the picture", 1200, 800, 200, 266},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string source =
        image::EncodeJpeg(PhotoLike(c.source_w, c.source_h), 95);
    const image::Bitmap whole = image::DecodeJpeg(source);
    const DishBitmaps scaled =
        ScaleDishPicture(source, c.max_width, c.thumb_width);
    for (const image::Bitmap* made : {&scaled.picture, &scaled.thumbnail}) {
      const Difference d = Compare(
          *made, image::ResizeBicubic(whole, made->width(), made->height()));
      EXPECT_LT(d.mean, 3.0);
      EXPECT_LE(d.largest, 48);
    }
  }
}

TEST_F(PadPicturesTest, WritesNothingForWhatIsNoPictureOrTooLarge) {
  // One dot over kMaxPictureSide, refused from its header before any dot is decoded.
  const std::string too_wide = image::testing::MakePlainPng(16385, 1, 0);
  struct Case {
    const char* what;
    std::string source;
    const char* reason;
  };
  const Case cases[] = {
      {"an error page", "<html>404</html>", "not a picture"},
      {"a picture wider than 16384 dots", too_wide, "16384"},
      {"a cut JPEG", image::EncodeJpeg(image::Bitmap(64, 64), 85).substr(0, 30),
       "JPEG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DishPictureFiles files = DishPicturePaths("01002");
    const ConvertResult result =
        ConvertPictureBytes(c.source, files, 1024, 266);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.reason.find(c.reason), std::string::npos) << result.reason;
    // The source is refused while scaling, before ReplaceTogether stages anything, so neither file
    // exists.
    EXPECT_FALSE(std::filesystem::exists(files.picture));
    EXPECT_FALSE(std::filesystem::exists(files.thumbnail));
  }
}

TEST_F(PadPicturesTest, ThumbnailsComeOnlyFromPictures) {
  const DishPictureFiles files = DishPicturePaths("01003");
  EXPECT_FALSE(MakeThumbnail(files.picture, files.thumbnail, 266));  // missing
  // A five-byte file that is no picture, standing where the picture belongs.
  platform::files::WriteFileAtomically(files.picture, std::string("NULL\0", 5));
  EXPECT_FALSE(MakeThumbnail(files.picture, files.thumbnail, 266));  // deleted
  EXPECT_FALSE(std::filesystem::exists(files.thumbnail));
  image::SaveJpegFile(image::Bitmap(100, 50, 0xFFFFFF), files.picture, 85);
  // 266 x 266*50/100 = 133: the thumbnail is wider than its 100-dot source.
  ASSERT_TRUE(MakeThumbnail(files.picture, files.thumbnail, 266));
  const image::Bitmap thumbnail = image::LoadBmpFile(files.thumbnail);
  EXPECT_EQ(thumbnail.width(), 266);
  EXPECT_EQ(thumbnail.height(), 133);
}

TEST_F(PadPicturesTest, PathsComeFromPlainDishCodesOnly) {
  // Each is refused by IsPlainName: a parent step, a separator of either kind, the empty code and
  // a control byte.
  for (const char* pid : {"../x", "a/b", "a\\b", "", "x\ny"}) {
    EXPECT_THROW(DishPicturePaths(pid), platform::core::IoError) << pid;
  }
  // The lower-case folder is made first, so its spelling is reused rather than "CaipPic".
  std::filesystem::create_directories(dir_.path() / "caippic");
  EXPECT_EQ(DishPicturePaths("01001").thumbnail,
            dir_.path() / "caippic" / "01001t.bmp");  // the existing spelling
}

}  // namespace
}  // namespace gateway::menuboard
