// Picture files of any kind read here (JPEG, PNG, BMP), told apart by their
// first bytes, not by their names. Pure functions; any thread.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/image/bitmap.h"

namespace platform::image {

enum class PictureKind { kUnknown, kJpeg, kPng, kBmp };

// The kind of a file image by its signature.
PictureKind SniffPicture(std::string_view file);

// The size a file image's header states. Throws platform::core::FormatError
// for an unknown kind or a header that cannot be read.
PictureSize ReadPictureSize(std::string_view file);

// Decodes a file image of any kind read here. Throws
// platform::core::FormatError for an unknown kind or a damaged file.
Bitmap DecodePicture(std::string_view file);

// As DecodePicture, but a JPEG file is decoded by DecodeJpegAtLeast at the
// smallest size of M/8 whose width is at least `min_width`; other kinds at
// their stored size.
Bitmap DecodePictureAtLeast(std::string_view file, int min_width);

// Reads the file at `path` as DecodePicture does. Throws
// platform::core::IoError when it cannot be read, FormatError (naming the
// file) when it is no picture.
Bitmap LoadPictureFile(const std::filesystem::path& path);

}  // namespace platform::image
