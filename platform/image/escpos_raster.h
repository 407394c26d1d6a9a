// ESC/POS bit images of pictures: each dot thresholded to black or white by
// its luminance, then printed as 24-dot double-density bands (ESC * 33)
// between an initialise, line spacing 24 and line spacing 30. Pure
// functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/image/bitmap.h"

namespace platform::image {

// Black and white dots, rows top first: 1 = black.
struct MonoImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> dots;  // width x height

  bool black(int x, int y) const {
    return dots[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                static_cast<std::size_t>(x)] != 0;
  }
};

// A dot is black when its luminance 0.3 R + 0.59 G + 0.11 B, rounded to the
// nearest whole number (halves to even), is below 127: grey 126 is black,
// grey 127 white, pure red and blue black, pure green white.
bool IsBlackDot(Color c);
MonoImage ThresholdMono(const Bitmap& picture);

// Bytes of the sequence of a width x height picture: 10 without rows, else
// 10 + b (3 width + 5) + (b - 1) for b = ceil(height / 24) bands.
std::size_t EscPosRasterLength(int width, int height);

// The sequence that prints `image`: 1B 40, 0A, 1B 33 18, the bands
// (1B 2A 21 nL nH, three bytes per column, upper row in bit 7, rows past the
// picture white; 0A between bands), 1B 33 1E, 0A.
// WriteEscPosRaster fills the first EscPosRasterLength bytes of `out` and
// returns that count; it throws RasterTooLong, before writing anything, when
// `out` is shorter.
std::string EscPosRaster(const MonoImage& image);
std::size_t WriteEscPosRaster(const MonoImage& image, std::span<char> out);

class RasterTooLong : public std::length_error {
 public:
  RasterTooLong(std::size_t needed, std::size_t room);
};

}  // namespace platform::image
