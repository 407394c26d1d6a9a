// Fuzz target (libFuzzer, clang): any bytes as a BMP file give a picture
// within the sizes the file holds, or a FormatError; never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/core/error.h"
#include "platform/image/bmp_file.h"

namespace {

void Check(std::string_view file) {
  try {
    const platform::image::Bitmap picture = platform::image::DecodeBmp(file);
    // Every dot of the picture came from the file: at least one bit each.
    const auto dots = static_cast<std::size_t>(picture.width()) *
                      static_cast<std::size_t>(picture.height());
    if (dots > file.size() * 8) std::abort();
  } catch (const platform::core::FormatError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Check(bytes);
  // Most inputs lack the signature: try each behind one as well.
  Check("BM" + std::string(bytes));
  return 0;
}
