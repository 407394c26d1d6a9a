#include "gateway/menuboard/pad_pictures.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// The size the source's header states, checked before a dot is decoded.
image::PictureSize CheckedSize(std::string_view source) {
  const image::PictureSize size = image::ReadPictureSize(source);
  if (size.width <= 0 || size.height <= 0)
    throw platform::core::FormatError("picture without size");
  if (size.width > kMaxPictureSide || size.height > kMaxPictureSide)
    throw platform::core::FormatError("picture larger than 16384 dots a side");
  return size;
}

// The height of a thumbnail `width` wide of a source of `size`.
int ThumbnailHeight(int width, const image::PictureSize& size) {
  if (width < 1 || width > kMaxPictureSide)
    throw platform::core::FormatError("thumbnail width out of range");
  const int height = ScaledHeight(width, size);
  if (height > kMaxPictureSide)
    throw platform::core::FormatError("thumbnail too tall");
  return height;
}

// `picture` at `width` x `height`; itself when it has that size already.
image::Bitmap Scaled(const image::Bitmap& picture, int width, int height) {
  if (picture.width() == width && picture.height() == height) return picture;
  return image::ResizeBicubic(picture, width, height);
}

// Makes the data of the file `path` last before its name is used.
void SyncFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    throw platform::core::IoError("cannot write " + path.string() + ": " +
                                  std::strerror(error));
  }
  ::close(fd);
}

// Makes the renames in `folder` last; a failure leaves them standing, only
// less durable.
void SyncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The files of one dish replaced together, each one the old or the whole new
// file after a power cut: every file is staged beside its place (a hidden
// name), its data synced and renamed into place, then one sync of the folder
// makes all the renames last (three syncs for a picture and its thumbnail,
// not four). Staged files are removed when a step fails.
void ReplaceTogether(
    const std::vector<std::pair<std::filesystem::path, std::string>>& files) {
  struct Staged {
    std::vector<std::filesystem::path> paths;
    ~Staged() {
      std::error_code ignored;
      for (const std::filesystem::path& path : paths)
        std::filesystem::remove(path, ignored);
    }
  } staged;
  for (const auto& [path, bytes] : files) {
    staged.paths.push_back(path.parent_path() /
                           ("." + path.filename().string() + ".new"));
    platform::files::ReplaceFileUnsynced(staged.paths.back(), bytes);
    SyncFile(staged.paths.back());
  }
  std::vector<std::filesystem::path> folders;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::filesystem::path& path = files[i].first;
    std::error_code error;
    std::filesystem::rename(staged.paths[i], path, error);
    if (error) {
      throw platform::core::IoError("cannot replace " + path.string() + ": " +
                                    error.message());
    }
    if (std::find(folders.begin(), folders.end(), path.parent_path()) ==
        folders.end())
      folders.push_back(path.parent_path());
  }
  for (const std::filesystem::path& folder : folders) SyncFolder(folder);
}

}  // namespace

DishPictureFiles DishPicturePaths(std::string_view pid) {
  if (!gateway::data::IsPlainName(pid))
    throw platform::core::IoError("dish code refused as a file name");
  const std::string stem = "CaipPic\\" + std::string(pid);
  return {platform::files::AppPath(stem + ".bmp"),
          platform::files::AppPath(stem + "t.bmp")};
}

DishBitmaps ScaleDishPicture(std::string_view source, int max_width,
                             int thumb_width) {
  const image::PictureSize size = CheckedSize(source);
  const int width = std::clamp(max_width, 1, size.width);
  const int height = std::min(ScaledHeight(width, size), size.height);
  const int thumb_height = ThumbnailHeight(thumb_width, size);
  const image::Bitmap decoded =
      image::DecodePictureAtLeast(source, std::max(width, thumb_width));
  DishBitmaps out;
  out.picture = Scaled(decoded, width, height);
  out.thumbnail =
      Scaled(out.picture.width() >= thumb_width ? out.picture : decoded,
             thumb_width, thumb_height);
  return out;
}

ConvertResult ConvertPictureBytes(std::string_view source,
                                  const DishPictureFiles& target, int max_width,
                                  int thumb_width) {
  try {
    const DishBitmaps bitmaps =
        ScaleDishPicture(source, max_width, thumb_width);
    ReplaceTogether({{target.thumbnail, image::EncodeBmp(bitmaps.thumbnail)},
                     {target.picture,
                      image::EncodeJpeg(bitmaps.picture, kPictureQuality)}});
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
    const std::string bytes = platform::files::ReadFile(source);
    const image::PictureSize size = CheckedSize(bytes);
    const int height = ThumbnailHeight(width, size);
    image::SaveBmpFile(
        Scaled(image::DecodePictureAtLeast(bytes, width), width, height),
        target);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace gateway::menuboard
