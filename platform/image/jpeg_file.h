// JPEG pictures through libjpeg: grey, colour (YCbCr, RGB) and Adobe CMYK
// files decoded to a Bitmap. Pure functions; any thread.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/image/bitmap.h"

namespace platform::image {

// Decodes a JPEG file image. Throws platform::core::FormatError with
// libjpeg's reason for a damaged or truncated file, and for a picture of more
// than kMaxPictureDots dots (bmp_file.h).
Bitmap DecodeJpeg(std::string_view file);

// Reads the file at `path` as DecodeJpeg does. Throws platform::core::IoError
// when it cannot be read, FormatError (naming the file) when it is no JPEG.
Bitmap LoadJpegFile(const std::filesystem::path& path);

}  // namespace platform::image
