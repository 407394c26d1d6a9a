// JPEG pictures through libjpeg: grey, colour (YCbCr, RGB) and Adobe CMYK
// files decoded to a Bitmap; colour files written at a given quality with
// libjpeg's standard tables. Pure functions; any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/image/bitmap.h"

namespace platform::image {

// Decodes a JPEG file image. Throws platform::core::FormatError with
// libjpeg's reason for a damaged or truncated file, and for a picture of more
// than kMaxPictureDots dots (bmp_file.h).
Bitmap DecodeJpeg(std::string_view file);

// As DecodeJpeg, but drawn by libjpeg's scaled inverse DCT at M/8 of the
// stored size (M from 1 to 8), the smallest whose width is at least
// `min_width`: a picture that is to be shrunk is decoded near its new size
// at a fraction of the work. The stored size when `min_width` is not less
// than the stored width.
Bitmap DecodeJpegAtLeast(std::string_view file, int min_width);

// Reads the file at `path` as DecodeJpeg does. Throws platform::core::IoError
// when it cannot be read, FormatError (naming the file) when it is no JPEG.
Bitmap LoadJpegFile(const std::filesystem::path& path);

// The size in the header of a JPEG file image, read without decoding a dot.
// Throws platform::core::FormatError when the header cannot be read.
PictureSize ReadJpegSize(std::string_view file);

// The baseline colour (YCbCr 4:2:0) JPEG file image of `picture` with
// libjpeg's tables scaled to `quality` (1-100, jpeg_set_quality). Throws
// platform::core::FormatError for an empty picture.
std::string EncodeJpeg(const Bitmap& picture, int quality);

// Writes EncodeJpeg(picture, quality) to `path` (replaced atomically). Throws
// platform::core::IoError when it cannot be written.
void SaveJpegFile(const Bitmap& picture, const std::filesystem::path& path,
                  int quality);

}  // namespace platform::image
