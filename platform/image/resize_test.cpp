#include "platform/image/resize.h"

#include <gtest/gtest.h>

namespace platform::image {
namespace {

TEST(ResizeBicubicTest, GivesTheAskedSizeAndKeepsPlainColours) {
  struct Case {
    int from_w, from_h, to_w, to_h;
  };
  const Case cases[] = {
      {2000, 1000, 1024, 512},  // the picture of a big photo
      {2000, 1000, 266, 133},   // its thumbnail: a wide kernel
      {100, 50, 266, 133},      // a thumbnail wider than its source
      {1, 1, 7, 3},             // one dot stretched
      {5, 9, 5, 9},             // same size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from_w << "x" << c.from_h);
    const Bitmap out =
        ResizeBicubic(Bitmap(c.from_w, c.from_h, 0x336699), c.to_w, c.to_h);
    ASSERT_EQ(out.width(), c.to_w);
    ASSERT_EQ(out.height(), c.to_h);
    for (const Color dot : out.dots()) ASSERT_EQ(dot, 0x336699u);
  }
  EXPECT_TRUE(ResizeBicubic(Bitmap(), 10, 10).empty());
  EXPECT_TRUE(ResizeBicubic(Bitmap(4, 4), 0, 10).empty());
}

TEST(ResizeBicubicTest, ShrinkingAveragesFineDetail) {
  // One-dot black and white stripes shrunk to a quarter become an even grey,
  // not stripes (a narrow kernel would pick dots and alias).
  Bitmap stripes(64, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 64; ++x)
      stripes.set_pixel(x, y, x % 2 ? kWhite : kBlack);
  const Bitmap out = ResizeBicubic(stripes, 16, 2);
  for (int x = 2; x < 14; ++x) EXPECT_NEAR(RedOf(out.pixel(x, 1)), 128, 8) << x;
}

TEST(ResizeBicubicTest, KeepsEdgesWhereTheyAre) {
  // Left half red, right half blue, halved: the halves stay apart.
  Bitmap halves(40, 10);
  halves.FillRect(0, 0, 20, 10, 0xFF0000);
  halves.FillRect(20, 0, 40, 10, 0x0000FF);
  const Bitmap out = ResizeBicubic(halves, 20, 5);
  EXPECT_EQ(out.pixel(2, 2), 0xFF0000u);
  EXPECT_EQ(out.pixel(17, 2), 0x0000FFu);
}

}  // namespace
}  // namespace platform::image
