/*
 * Routes a picture file image to the JPEG, PNG or BMP decoder by its leading signature bytes and
 * throws FormatError for anything else; LoadPictureFile adds the file's path to such errors.
 */
#include "platform/image/picture_file.h"

#include <string>

#include "platform/core/error.h"
#include "platform/files/atomic_file.h"
#include "platform/image/bmp_file.h"
#include "platform/image/jpeg_file.h"
#include "platform/image/png_file.h"

namespace platform::image {

PictureKind SniffPicture(std::string_view file) {
  // The three signatures begin with different bytes, so the order of these tests cannot change the
  // answer.
  if (file.starts_with("\xFF\xD8\xFF")) return PictureKind::kJpeg;
  if (file.starts_with("\x89PNG\r\n\x1A\n")) return PictureKind::kPng;
  if (file.starts_with("BM")) return PictureKind::kBmp;
  return PictureKind::kUnknown;
}

PictureSize ReadPictureSize(std::string_view file) {
  switch (SniffPicture(file)) {
    case PictureKind::kJpeg:
      return ReadJpegSize(file);
    case PictureKind::kPng:
      return ReadPngSize(file);
    case PictureKind::kBmp: {
      // BMP has no header-only reader here, so its size comes from decoding the whole file.
      const Bitmap picture = DecodeBmp(file);
      return {picture.width(), picture.height()};
    }
    case PictureKind::kUnknown:
      break;
  }
  throw core::FormatError("not a picture");
}

Bitmap DecodePicture(std::string_view file) {
  switch (SniffPicture(file)) {
    case PictureKind::kJpeg:
      return DecodeJpeg(file);
    case PictureKind::kPng:
      return DecodePng(file);
    case PictureKind::kBmp:
      return DecodeBmp(file);
    case PictureKind::kUnknown:
      break;
  }
  throw core::FormatError("not a picture");
}

Bitmap DecodePictureAtLeast(std::string_view file, int min_width) {
  if (SniffPicture(file) == PictureKind::kJpeg) {
    return DecodeJpegAtLeast(file, min_width);
  }
  return DecodePicture(file);
}

Bitmap LoadPictureFile(const std::filesystem::path& path) {
  // ReadFile stays outside the try, so its IoError is not relabelled as a FormatError.
  const std::string bytes = files::ReadFile(path);
  try {
    return DecodePicture(bytes);
  } catch (const core::FormatError& error) {
    throw core::FormatError(path.string() + ": " + error.what());
  }
}

}  // namespace platform::image
