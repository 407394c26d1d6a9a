// Test support: PNG file images written by libpng itself, so that a test
// states every dot of the picture it reads.
#pragma once

#include <png.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::image::testing {

// `width` x `height` dots (0xRRGGBBAA, top row first) as a PNG file image.
inline std::string MakePng(int width, int height,
                           const std::vector<std::uint32_t>& rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> bytes;
  for (const std::uint32_t dot : rgba) {
    for (int shift = 24; shift >= 0; shift -= 8)
      bytes.push_back(static_cast<png_byte>(dot >> shift));
  }
  png_alloc_size_t size = 0;
  if (png_image_write_get_memory_size(image, size, 0, bytes.data(), 0,
                                      nullptr) == 0)
    throw std::runtime_error("libpng cannot size the picture");
  std::string file(size, '\0');
  if (png_image_write_to_memory(&image, file.data(), &size, 0, bytes.data(), 0,
                                nullptr) == 0)
    throw std::runtime_error("libpng cannot write the picture");
  file.resize(size);
  return file;
}

// A plain `width` x `height` PNG of one opaque colour (0xRRGGBB).
inline std::string MakePlainPng(int width, int height, std::uint32_t rgb) {
  return MakePng(
      width, height,
      std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height,
                                 rgb << 8 | 0xFF));
}

}  // namespace platform::image::testing
