// PNG pictures through libpng: every colour type and depth decoded to a
// Bitmap, transparent dots laid over white. Pure functions; any thread.
#pragma once

#include <string_view>

#include "platform/image/bitmap.h"

namespace platform::image {

// The size in the header of a PNG file image, read without decoding a dot.
// Throws platform::core::FormatError when the header cannot be read.
PictureSize ReadPngSize(std::string_view file);

// Decodes a PNG file image. Throws platform::core::FormatError with libpng's
// reason for a damaged or truncated file, and for a picture of more than
// kMaxPictureDots dots (bmp_file.h).
Bitmap DecodePng(std::string_view file);

}  // namespace platform::image
