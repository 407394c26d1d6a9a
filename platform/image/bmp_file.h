// Windows bitmap (BMP) files: our own reader of 1, 4, 8, 16, 24 and 32 bits
// per dot (palettes, bit-field masks, bottom-up and top-down rows, the OS/2
// and every Windows header), and a writer of 24-bit files. Every size is
// checked against the file before a dot is read. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/image/bitmap.h"

namespace platform::image {

// The most dots a picture read here may have (width x height).
inline constexpr std::int64_t kMaxPictureDots = std::int64_t{1} << 26;

// Reads a BMP file image. Throws platform::core::FormatError, naming the
// fault, for anything that is not a complete bitmap of a supported kind: a
// wrong signature, a truncated header, palette or dot array, a negative
// width, a size past kMaxPictureDots, an unsupported depth or compression
// (run-length coded files included).
Bitmap DecodeBmp(std::string_view file);

// Reads the file at `path` as DecodeBmp does. Throws platform::core::IoError
// when it cannot be read, FormatError (naming the file) when it is no bitmap.
Bitmap LoadBmpFile(const std::filesystem::path& path);

// The 24-bit bottom-up BMP image of `picture`.
std::string EncodeBmp(const Bitmap& picture);

// Writes EncodeBmp(picture) to `path` (replaced atomically). Throws
// platform::core::IoError when it cannot be written.
void SaveBmpFile(const Bitmap& picture, const std::filesystem::path& path);

}  // namespace platform::image
