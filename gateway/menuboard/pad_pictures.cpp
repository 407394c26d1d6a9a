#include "gateway/menuboard/pad_pictures.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>

#include "gateway/data/folder_files.h"
#include "platform/core/error.h"
#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"
#include "platform/image/bmp_file.h"
#include "platform/image/jpeg_file.h"
#include "platform/image/picture_file.h"
#include "platform/image/resize.h"

namespace gateway::menuboard {
namespace {

namespace image = platform::image;

// The height of a copy `width` wide in the proportion of `size`.
int ScaledHeight(std::int64_t width, const image::PictureSize& size) {
  return static_cast<int>(
      std::max<std::int64_t>(1, width * size.height / size.width));
}

// The source decoded, after its stated size was checked.
image::Bitmap DecodeChecked(std::string_view source) {
  const image::PictureSize size = image::ReadPictureSize(source);
  if (size.width <= 0 || size.height <= 0)
    throw platform::core::FormatError("picture without size");
  if (size.width > kMaxPictureSide || size.height > kMaxPictureSide)
    throw platform::core::FormatError("picture larger than 16384 dots a side");
  return image::DecodePicture(source);
}

image::Bitmap Thumbnail(const image::Bitmap& source, int width) {
  if (width < 1 || width > kMaxPictureSide)
    throw platform::core::FormatError("thumbnail width out of range");
  const int height = ScaledHeight(width, {source.width(), source.height()});
  if (height > kMaxPictureSide)
    throw platform::core::FormatError("thumbnail too tall");
  return image::ResizeBicubic(source, width, height);
}

}  // namespace

DishPictureFiles DishPicturePaths(std::string_view pid) {
  if (!gateway::data::IsPlainName(pid))
    throw platform::core::IoError("dish code refused as a file name");
  const std::string stem = "CaipPic\\" + std::string(pid);
  return {platform::files::AppPath(stem + ".bmp"),
          platform::files::AppPath(stem + "t.bmp")};
}

ConvertResult ConvertPictureBytes(std::string_view source,
                                  const DishPictureFiles& target, int max_width,
                                  int thumb_width) {
  try {
    const image::Bitmap picture = DecodeChecked(source);
    const image::PictureSize size{picture.width(), picture.height()};
    const int width = std::clamp(max_width, 1, size.width);
    const int height = std::min(ScaledHeight(width, size), size.height);
    const image::Bitmap scaled =
        width == size.width ? picture
                            : image::ResizeBicubic(picture, width, height);
    image::SaveBmpFile(Thumbnail(picture, thumb_width), target.thumbnail);
    image::SaveJpegFile(scaled, target.picture, kPictureQuality);
    return {true, {}};
  } catch (const std::exception& error) {
    return {false, error.what()};
  }
}

ConvertResult ConvertPicture(const std::filesystem::path& source,
                             const DishPictureFiles& target, int max_width,
                             int thumb_width) {
  try {
    return ConvertPictureBytes(platform::files::ReadFile(source), target,
                               max_width, thumb_width);
  } catch (const std::exception& error) {
    return {false, error.what()};
  }
}

bool MakeThumbnail(const std::filesystem::path& source,
                   const std::filesystem::path& target, int width) {
  try {
    image::SaveBmpFile(
        Thumbnail(DecodeChecked(platform::files::ReadFile(source)), width),
        target);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace gateway::menuboard
