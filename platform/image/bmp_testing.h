// Test support: BMP file images made by hand, so that a test states every
// byte of the picture it reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::image::testing {

struct BmpSpec {
  int width = 1;
  int height = 1;  // rows; written negative when top_down
  int bits = 24;
  bool top_down = false;
  // Dots top row first: palette indices (1-8 bits) or the raw value of the
  // dot (16, 24 and 32 bits: 24-bit values are 0xRRGGBB).
  std::vector<std::uint32_t> dots = {};
  std::vector<std::uint32_t> palette = {};  // 0xRRGGBB
  std::uint32_t compression = 0;
  std::vector<std::uint32_t> masks = {};  // for compression 3, after the header
  bool core_header = false;               // the 12-byte OS/2 header
  std::uint32_t colours_used = 0;  // written when not 0; else the palette size
};

inline std::string MakeBmp(const BmpSpec& spec) {
  std::string out;
  const auto put = [&out](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
      out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  const std::size_t stride =
      (static_cast<std::size_t>(spec.width) * spec.bits + 31) / 32 * 4;
  const std::size_t info = spec.core_header ? 12 : 40;
  const std::size_t entry = spec.core_header ? 3 : 4;
  const std::size_t offset =
      14 + info + 4 * spec.masks.size() + entry * spec.palette.size();
  out += "BM";
  put(static_cast<std::uint32_t>(
          offset + stride * static_cast<std::size_t>(spec.height)),
      4);
  put(0, 4);
  put(static_cast<std::uint32_t>(offset), 4);
  put(static_cast<std::uint32_t>(info), 4);
  if (spec.core_header) {
    put(static_cast<std::uint32_t>(spec.width), 2);
    put(static_cast<std::uint32_t>(spec.height), 2);
    put(1, 2);
    put(static_cast<std::uint32_t>(spec.bits), 2);
  } else {
    put(static_cast<std::uint32_t>(spec.width), 4);
    put(static_cast<std::uint32_t>(spec.top_down ? -spec.height : spec.height),
        4);
    put(1, 2);
    put(static_cast<std::uint32_t>(spec.bits), 2);
    put(spec.compression, 4);
    put(static_cast<std::uint32_t>(stride *
                                   static_cast<std::size_t>(spec.height)),
        4);
    put(0, 4);
    put(0, 4);
    put(spec.colours_used != 0
            ? spec.colours_used
            : static_cast<std::uint32_t>(spec.palette.size()),
        4);
    put(0, 4);
  }
  for (const std::uint32_t m : spec.masks) put(m, 4);
  for (const std::uint32_t c : spec.palette) put(c, static_cast<int>(entry));
  for (int file_row = 0; file_row < spec.height; ++file_row) {
    const int y = spec.top_down ? file_row : spec.height - 1 - file_row;
    std::string row(stride, '\0');
    for (int x = 0; x < spec.width; ++x) {
      const std::uint32_t v =
          spec.dots[static_cast<std::size_t>(y * spec.width + x)];
      const std::size_t bit =
          static_cast<std::size_t>(x) * static_cast<std::size_t>(spec.bits);
      if (spec.bits < 8) {
        row[bit / 8] =
            static_cast<char>(row[bit / 8] | (v << (8 - spec.bits - bit % 8)));
      } else {
        for (int i = 0; i < spec.bits / 8; ++i) {
          row[bit / 8 + static_cast<std::size_t>(i)] =
              static_cast<char>((v >> (8 * i)) & 0xFF);
        }
      }
    }
    out += row;
  }
  return out;
}

}  // namespace platform::image::testing
