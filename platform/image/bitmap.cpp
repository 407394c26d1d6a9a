/*
 * Implements Bitmap over the row-major dots_ vector, where the dot at (x, y) lies at y times width
 * plus x. Resize, Turned and Mirrored each build a new picture and fill it from the old dots.
 */
#include "platform/image/bitmap.h"

#include <algorithm>

namespace platform::image {

Bitmap::Bitmap(int width, int height, Color fill)
    : width_(std::max(0, width)), height_(std::max(0, height)) {
  // Both sizes are already clamped to at least 0, so the size_t product is the exact dot count.
  dots_.assign(
      static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_),
      fill);
}

// Builds a picture filled with `fill`, then copies the overlapping top-left block row by row. For
// example, 4x3 resized to 2x4 copies two dots from each of three rows, and row 3 keeps `fill`.
void Bitmap::Resize(int width, int height, Color fill) {
  Bitmap resized(width, height, fill);
  const int w = std::min(width_, resized.width_);
  const int h = std::min(height_, resized.height_);
  for (int y = 0; y < h; ++y) {
    std::copy_n(dots_.begin() + static_cast<std::ptrdiff_t>(Index(0, y)), w,
                resized.dots_.begin() +
                    static_cast<std::ptrdiff_t>(resized.Index(0, y)));
  }
  *this = std::move(resized);
}

void Bitmap::FillRect(int left, int top, int right, int bottom, Color c) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, width_);
  bottom = std::min(bottom, height_);
  // An empty width returns early. An empty height simply skips the loop.
  if (left >= right) return;
  for (int y = top; y < bottom; ++y) {
    std::fill_n(dots_.begin() + static_cast<std::ptrdiff_t>(Index(left, y)),
                right - left, c);
  }
}

// For 90 or 270 the sizes swap. Each output dot (c, r) reads its source dot, so for 3x2 turned by
// 90, out(0, 0) reads pixel(0, 1).
Bitmap Bitmap::Turned(int degrees) const {
  if (degrees != 90 && degrees != 180 && degrees != 270) return *this;
  const bool swap = degrees != 180;
  Bitmap out(swap ? height_ : width_, swap ? width_ : height_);
  for (int r = 0; r < out.height_; ++r) {
    for (int c = 0; c < out.width_; ++c) {
      Color from;
      if (degrees == 90) {
        from = pixel(r, height_ - 1 - c);
      } else if (degrees == 180) {
        from = pixel(width_ - 1 - c, height_ - 1 - r);
      } else {
        from = pixel(width_ - 1 - r, c);
      }
      out.set_pixel(c, r, from);
    }
  }
  return out;
}

// Copies the picture, then reverses each row of width_ dots in place.
Bitmap Bitmap::Mirrored() const {
  Bitmap out = *this;
  for (int y = 0; y < height_; ++y) {
    auto row = out.dots_.begin() + static_cast<std::ptrdiff_t>(Index(0, y));
    std::reverse(row, row + width_);
  }
  return out;
}

}  // namespace platform::image
