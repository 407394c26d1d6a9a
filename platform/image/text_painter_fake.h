// FixedCellPainter: a TextPainter with fixed metrics for tests: every code
// point is a cell of `cell_width` x `cell_height` dots drawn as a solid box
// one dot inside its cell, so a test knows every dot without a font file.
// One thread at a time.
#pragma once

#include <string_view>

#include "platform/image/text_painter.h"

namespace platform::image {

class FixedCellPainter final : public TextPainter {
 public:
  FixedCellPainter(int cell_width = 6, int cell_height = 10)
      : cell_width_(cell_width), cell_height_(cell_height) {}

  TextSize Measure(std::string_view text, const Font&) override {
    if (text.empty()) return {};
    int count = 0;
    for (const char c : text)
      count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return {count * cell_width_, cell_height_};
  }
  void Draw(Bitmap& picture, int x, int y, std::string_view text,
            const Font& font, Color back) override {
    const TextSize size = Measure(text, font);
    picture.FillRect(x, y, x + size.width, y + size.height, back);
    for (int left = x; left < x + size.width; left += cell_width_) {
      picture.FillRect(left + 1, y + 1, left + cell_width_ - 1,
                       y + cell_height_ - 1, font.color);
    }
  }

 private:
  int cell_width_;
  int cell_height_;
};

}  // namespace platform::image
