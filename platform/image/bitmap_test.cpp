/*
 * Checks turns, the mirror, clipped filling and resizing on small pictures whose dots are known
 * numbers or colours.
 */
#include "platform/image/bitmap.h"

#include <gtest/gtest.h>

namespace platform::image {
namespace {

// A 3 x 2 picture whose dots are numbered 1-6, rows top first.
Bitmap Numbered() {
  Bitmap b(3, 2);
  for (int i = 0; i < 6; ++i)
    b.set_pixel(i % 3, i / 3, static_cast<Color>(i + 1));
  return b;
}

std::vector<Color> Dots(const Bitmap& b) { return b.dots(); }

TEST(BitmapTest, TurnsByQuartersAndMirrors) {
  // 1 2 3        a quarter clockwise:  4 1
  // 4 5 6                              5 2
  //                                    6 3
  const Bitmap turned = Numbered().Turned(90);
  EXPECT_EQ(turned.width(), 2);
  EXPECT_EQ(turned.height(), 3);
  EXPECT_EQ(Dots(turned), (std::vector<Color>{4, 1, 5, 2, 6, 3}));
  EXPECT_EQ(Dots(Numbered().Turned(180)),
            (std::vector<Color>{6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(Dots(Numbered().Turned(270)),
            (std::vector<Color>{3, 6, 2, 5, 1, 4}));
  EXPECT_EQ(Numbered().Turned(0), Numbered());
  EXPECT_EQ(Numbered().Turned(45), Numbered());
  EXPECT_EQ(Dots(Numbered().Mirrored()),
            (std::vector<Color>{3, 2, 1, 6, 5, 4}));
}

TEST(BitmapTest, FillsOnlyInsideAndResizesFromTheTopLeft) {
  Bitmap b(4, 3, kWhite);
  // Clipping leaves x from 0 to 2 and y from 2 to 3, so only the first two dots of the bottom row
  // turn black.
  b.FillRect(-5, 2, 2, 99, kBlack);  // cut to the picture
  EXPECT_EQ(b.pixel(0, 2), kBlack);
  EXPECT_EQ(b.pixel(1, 2), kBlack);
  EXPECT_EQ(b.pixel(2, 2), kWhite);
  EXPECT_EQ(b.pixel(0, 1), kWhite);
  // Going from 4x3 to 2x4 keeps the top-left 2x3 block. Row 3 is new and gets the fill.
  b.Resize(2, 4, 0x123456);
  EXPECT_EQ(b.pixel(0, 2), kBlack);
  EXPECT_EQ(b.pixel(1, 1), kWhite);
  EXPECT_EQ(b.pixel(1, 3), 0x123456u);
}

}  // namespace
}  // namespace platform::image
