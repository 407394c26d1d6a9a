/*
 * ThresholdMono maps each dot through IsBlackDot. EscPosRasterLength gives the exact byte count of
 * the sequence. WriteEscPosRaster checks the room, then writes exactly that many bytes, and
 * EscPosRaster sizes a string by it. Any byte added to the writer needs counting in the length
 * too.
 */
#include "platform/image/escpos_raster.h"

#include <algorithm>
#include <initializer_list>

namespace platform::image {

RasterTooLong::RasterTooLong(std::size_t needed, std::size_t room)
    : std::length_error("picture needs " + std::to_string(needed) +
                        " bytes of printer commands, more than the " +
                        std::to_string(room) + " the print block holds") {}

bool IsBlackDot(Color c) {
  // 100 x the luminance, exact in integers; rounding as the floating-point
  // formula would, with halves to even.
  const int scaled = 30 * RedOf(c) + 59 * GreenOf(c) + 11 * BlueOf(c);
  int whole = scaled / 100;
  const int rest = scaled % 100;
  // Halves go to even: a scaled 12650 stays 126 (black), while 12750 rounds to 128 (white).
  if (rest > 50 || (rest == 50 && whole % 2 == 1)) ++whole;
  return whole < 127;
}

MonoImage ThresholdMono(const Bitmap& picture) {
  MonoImage out;
  out.width = picture.width();
  out.height = picture.height();
  out.dots.resize(picture.dots().size());
  for (std::size_t i = 0; i < out.dots.size(); ++i) {
    out.dots[i] = IsBlackDot(picture.dots()[i]) ? 1 : 0;
  }
  return out;
}

std::size_t EscPosRasterLength(int width, int height) {
  // Without rows only the 6-byte start and 4-byte end remain.
  if (height <= 0) return 10;
  const std::size_t bands = (static_cast<std::size_t>(height) + 23) / 24;
  // Each band has a 5-byte header and 3 bytes per column, with an LF between bands. For 420 x 210
  // that is 9 bands and 10 + 9 × 1265 + 8 = 11403.
  return 10 + bands * (3 * static_cast<std::size_t>(width) + 5) + (bands - 1);
}

std::size_t WriteEscPosRaster(const MonoImage& image, std::span<char> out) {
  const std::size_t length = EscPosRasterLength(image.width, image.height);
  if (length > out.size()) throw RasterTooLong(length, out.size());
  char* p = out.data();
  const auto put = [&p](std::initializer_list<int> bytes) {
    for (const int b : bytes) *p++ = static_cast<char>(b);
  };
  put({0x1B, 0x40, 0x0A, 0x1B, 0x33, 0x18});
  for (int band = 0; band < image.height; band += 24) {
    put({0x1B, 0x2A, 0x21, image.width % 256, (image.width / 256) % 256});
    // In a short last band the missing rows stay zero bits, which print white.
    const int rows = std::min(24, image.height - band);
    for (int x = 0; x < image.width; ++x) {
      unsigned column = 0;  // bit 23 = the band's top row
      for (int r = 0; r < rows; ++r) {
        if (image.black(x, band + r)) column |= 1u << (23 - r);
      }
      put({static_cast<int>(column >> 16),
           static_cast<int>((column >> 8) & 0xFF),
           static_cast<int>(column & 0xFF)});
    }
    // An LF only between bands matches the (bands - 1) in the length.
    if (band + 24 < image.height) put({0x0A});
  }
  put({0x1B, 0x33, 0x1E, 0x0A});
  return length;
}

std::string EscPosRaster(const MonoImage& image) {
  std::string out(EscPosRasterLength(image.width, image.height), '\0');
  WriteEscPosRaster(image, out);
  return out;
}

}  // namespace platform::image
