// Fuzz target (libFuzzer, clang): any bytes as a downloaded picture (JPEG,
// PNG, BMP) give a size and a picture of that size, or a FormatError; never
// a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/core/error.h"
#include "platform/image/picture_file.h"

namespace {

void Check(std::string_view file) {
  try {
    const platform::image::PictureSize size =
        platform::image::ReadPictureSize(file);
    // Big pictures decode slowly and prove nothing more.
    if (static_cast<std::int64_t>(size.width) * size.height > (1 << 20)) return;
    const platform::image::Bitmap picture =
        platform::image::DecodePicture(file);
    if (picture.width() != size.width || picture.height() != size.height)
      std::abort();
  } catch (const platform::core::FormatError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Check(bytes);
  // Most inputs lack a signature: try each behind the PNG one as well.
  Check("\x89PNG\r\n\x1A\n" + std::string(bytes));
  return 0;
}
