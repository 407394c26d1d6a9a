// Fuzz target (libFuzzer, clang): any bytes as a BMP file give a picture
// within the sizes the file holds, or a FormatError; never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/core/error.h"
#include "platform/image/bmp_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  try {
    const platform::image::Bitmap picture = platform::image::DecodeBmp(
        std::string_view(reinterpret_cast<const char*>(data), size));
    // Every dot of the picture came from the file: at least one bit each.
    const auto dots = static_cast<std::size_t>(picture.width()) *
                      static_cast<std::size_t>(picture.height());
    if (dots > size * 8) std::abort();
  } catch (const platform::core::FormatError&) {
  }
  return 0;
}
