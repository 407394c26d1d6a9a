// VectorPicture: a picture kept as its drawing orders (filled rectangles and
// text cells in dots), the metafile form of the QR pictures. Written out as
// SVG text, or rendered to a Bitmap. Value type; one thread at a time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/image/bitmap.h"
#include "platform/image/text_painter.h"

namespace platform::image {

class VectorPicture {
 public:
  struct Shape {
    int left = 0, top = 0, right = 0,
        bottom = 0;        // [left, right) x [top, bottom)
    Color color = kBlack;  // the fill; for text the cell's background
    std::string text;      // UTF-8; empty for a rectangle
    Font font;
    friend bool operator==(const Shape&, const Shape&) = default;
  };

  VectorPicture() = default;
  VectorPicture(int width, int height) : width_(width), height_(height) {}

  int width() const { return width_; }
  int height() const { return height_; }
  void set_size(int width, int height) { width_ = width, height_ = height; }
  const std::vector<Shape>& shapes() const { return shapes_; }
  bool empty() const { return shapes_.empty(); }

  void FillRect(int left, int top, int right, int bottom, Color c);
  // A text whose cell (measured by the caller's painter) is `size` at (x, y),
  // filled with `back`.
  void DrawText(int x, int y, std::string_view text, const Font& font,
                Color back, TextSize size);

  // An SVG document of width() x height() dots, shapes in drawing order.
  std::string ToSvg() const;
  // The shapes drawn in order on a white width() x height() bitmap.
  Bitmap Render(TextPainter& painter) const;

  friend bool operator==(const VectorPicture&, const VectorPicture&) = default;

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<Shape> shapes_;
};

}  // namespace platform::image
