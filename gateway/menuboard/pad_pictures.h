// The menu board's dish pictures: the picture (JPEG data at quality 85 in a
// file named ".bmp", as the handhelds expect) and its 24-bit BMP thumbnail,
// both scaled bicubically from any picture the platform reads. Pure file
// work; any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/image/bitmap.h"

namespace gateway::menuboard {

// The JPEG quality of the dish pictures.
inline constexpr int kPictureQuality = 85;
// The longest side of a source picture, or of a picture made from it, that is
// decoded or drawn; a larger one is refused before its dots are read.
inline constexpr int kMaxPictureSide = 16384;

// The two picture files of one dish: "CaipPic\" + PID + ".bmp" and
// "CaipPic\" + PID + "t.bmp" inside AppDir (an existing spelling matched
// without regard to case).
struct DishPictureFiles {
  std::filesystem::path picture;
  std::filesystem::path thumbnail;
};

// The picture files of the dish `pid`, always built from the PID itself.
// Throws platform::core::IoError when `pid` is not a plain name.
DishPictureFiles DishPicturePaths(std::string_view pid);

// What ConvertPicture did: `ok` when the picture was saved, else `reason`.
struct ConvertResult {
  bool ok = false;
  std::string reason;  // why not, for the import log (UTF-8)
};

// A dish's picture and thumbnail in memory, before they are written.
struct DishBitmaps {
  platform::image::Bitmap picture;
  platform::image::Bitmap thumbnail;
};

// The picture (at most `max_width` wide, never taller than the source) and
// the thumbnail (`thumb_width` wide) of the file image `source`, both in the
// source's proportion and scaled bicubically. A JPEG source is decoded near
// the larger of the two sizes, and the thumbnail comes from the picture when
// that is at least as wide. Throws platform::core::FormatError when the
// source is no picture or a size is out of range (kMaxPictureSide).
DishBitmaps ScaleDishPicture(std::string_view source, int max_width,
                             int thumb_width);

// TfrmPadTools.ConvertPicture over a file image: ScaleDishPicture of `source`
// (JPEG, PNG or BMP; the thumbnail may be wider than the source), then the
// thumbnail (a 24-bit BMP) and the picture (JPEG at kPictureQuality) replace
// their files, each one synced before it takes its name and one folder sync
// for both. Nothing is written when the source is no picture or larger than
// kMaxPictureSide a side. Never throws.
ConvertResult ConvertPictureBytes(std::string_view source,
                                  const DishPictureFiles& target, int max_width,
                                  int thumb_width);

// The same of the file `source`.
ConvertResult ConvertPicture(const std::filesystem::path& source,
                             const DishPictureFiles& target, int max_width,
                             int thumb_width);

// TfrmPadTools.MakeThumbnail: the 24-bit BMP `target`, `width` wide, of the
// picture file `source`. Returns false and writes nothing when the source is
// missing or no picture. Never throws.
bool MakeThumbnail(const std::filesystem::path& source,
                   const std::filesystem::path& target, int width);

}  // namespace gateway::menuboard
