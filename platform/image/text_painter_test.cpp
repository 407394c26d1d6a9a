/*
 * Checks the FreeType painter against an installed CJK font, its constructor error, and
 * VectorPicture's rendering and SVG output through the fixed-cell painter.
 */
#include "platform/image/text_painter.h"

#include <gtest/gtest.h>

#include "platform/core/error.h"
#include "platform/image/text_painter_fake.h"
#include "platform/image/vector_picture.h"

namespace platform::image {
namespace {

TEST(FreeTypePainterTest, DrawsChineseInsideItsCell) {
  // Fails rather than skips when no CJK font is installed.
  ASSERT_FALSE(DefaultCjkFontFile().empty()) << "fonts-wqy-zenhei is missing";
  TextPainter& painter = DefaultTextPainter();
  const Font font{.size = 12, .color = kBlack};
  const TextSize size = painter.Measure("扫码开票", font);
  // At 12 points (16 dots), each of the four characters is wider than 10 dots.
  EXPECT_GT(size.width, 4 * 10);
  EXPECT_GT(size.height, 10);
  EXPECT_EQ(painter.Measure("", font), TextSize{});

  // The 10-dot green border catches any dot drawn outside the measured cell.
  Bitmap picture(size.width + 20, size.height + 20, 0x00FF00);
  painter.Draw(picture, 10, 10, "扫码开票", font, kWhite);
  int dark = 0;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const bool inside =
          x >= 10 && x < 10 + size.width && y >= 10 && y < 10 + size.height;
      if (!inside) {
        ASSERT_EQ(picture.pixel(x, y), 0x00FF00u) << x << "," << y;
      } else if (picture.pixel(x, y) == kBlack) {
        ++dark;
      }
    }
  }
  // Only dots that are exactly black are counted; anti-aliased edges are blends.
  EXPECT_GT(dark, 20);
}

TEST(FreeTypePainterTest, MissingFontIsAnIoError) {
  EXPECT_THROW(FreeTypePainter("/nonexistent/font.ttf"), core::IoError);
}

TEST(VectorPictureTest, RendersAsDrawnAndWritesSvg) {
  FixedCellPainter painter(4, 6);
  VectorPicture picture(10, 8);
  picture.FillRect(0, 0, 10, 8, kWhite);
  picture.FillRect(1, 1, 3, 2, kBlack);
  // Three code points at 4 x 6 dots each give a 12 x 6 cell at (4, 2).
  picture.DrawText(4, 2, "a<b", {}, 0xFF0000, painter.Measure("a<b", {}));
  const Bitmap rendered = picture.Render(painter);
  EXPECT_EQ(rendered.pixel(1, 1), kBlack);
  EXPECT_EQ(rendered.pixel(3, 1), kWhite);
  EXPECT_EQ(rendered.pixel(4, 2), 0xFF0000u);  // the text cell's background
  // The fake painter draws each box one dot inside its cell, so (5, 3) is the first box's corner.
  EXPECT_EQ(rendered.pixel(5, 3), kBlack);     // the first character's box
  const std::string svg = picture.ToSvg();
  EXPECT_NE(
      svg.find(
          "<rect x=\"1\" y=\"1\" width=\"2\" height=\"1\" fill=\"#000000\"/>"),
      std::string::npos);
  EXPECT_NE(svg.find(">a&lt;b</text>"), std::string::npos);
}

}  // namespace
}  // namespace platform::image
