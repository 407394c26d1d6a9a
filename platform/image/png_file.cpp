/*
 * Decodes PNG file images through libpng's simplified API: PngReader's constructor reads the
 * header, size() reports it, and Decode() finishes the read as 8-bit RGB laid over white and packs
 * each dot into a Color. Every libpng failure becomes a FormatError carrying libpng's message.
 */
#include "platform/image/png_file.h"

#include <png.h>

#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/image/bmp_file.h"

namespace platform::image {
namespace {

// libpng's simplified reader; it frees its own state on every failure.
class PngReader {
 public:
  explicit PngReader(std::string_view file) {
    image_.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image_, file.data(), file.size()) ==
        0) {
      Fail();
    }
  }
  ~PngReader() { png_image_free(&image_); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  PictureSize size() const {
    return {static_cast<int>(image_.width), static_cast<int>(image_.height)};
  }

  Bitmap Decode() {
    const std::int64_t width = image_.width;
    const std::int64_t height = image_.height;
    if (width > 0 && height > kMaxPictureDots / width)
      throw core::FormatError("PNG too large");
    // Set only after the header read, which filled format with the file's own layout;
    // PNG_IMAGE_SIZE on the next line depends on it, giving width × height × 3 bytes.
    image_.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image_));
    const png_color white{0xFF, 0xFF, 0xFF};
    // The white background is what libpng blends translucent dots over; a row stride of 0 means
    // rows packed with no gap.
    if (png_image_finish_read(&image_, &white, rgb.data(), 0, nullptr) == 0) {
      Fail();
    }
    Bitmap out(static_cast<int>(width), static_cast<int>(height));
    Color* dots = out.data();
    const png_byte* in = rgb.data();
    for (std::size_t i = 0, n = static_cast<std::size_t>(width * height); i < n;
         ++i, in += 3) {
      dots[i] = static_cast<Color>(in[0]) << 16 |
                static_cast<Color>(in[1]) << 8 | in[2];
    }
    return out;
  }

 private:
  [[noreturn]] void Fail() {
    throw core::FormatError(std::string("PNG: ") + image_.message);
  }

  png_image image_{};
};

}  // namespace

PictureSize ReadPngSize(std::string_view file) {
  return PngReader(file).size();
}

Bitmap DecodePng(std::string_view file) { return PngReader(file).Decode(); }

}  // namespace platform::image
