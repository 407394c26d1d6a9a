// TPosPrintBmp: the ESC/POS bytes that print a picture file on a receipt
// printer as 24-dot bit-image bands, returned in the fixed 32768-byte print
// block. A ".JPG" file (that extension in any case, not ".jpeg") is read as
// JPEG, every other file as BMP. Created for one picture by one thread.
//
//   TPosPrintBmp bmp(app_dir / "SystemSet/1012.bmp");
//   const TPosPrintBmp::TPrintBlock block = bmp.GetPrintData();  // may throw
//   printer.RawPrint(..., std::string_view(block.data(), bmp.FDataLen()), ...);
#pragma once

#include <array>
#include <filesystem>
#include <string>

#include "platform/image/escpos_raster.h"

namespace backoffice::common {

// The picture thresholded to black and white dots (luminance below 127).
using TData = platform::image::MonoImage;

class TPosPrintBmp {
 public:
  static constexpr std::size_t kPrintBlockSize = 32768;
  using TPrintBlock = std::array<char, kPrintBlockSize>;

  // Keeps the path; the file is read by the calls below.
  explicit TPosPrintBmp(std::filesystem::path file_name);

  // Reads and thresholds a picture file. Throws platform::core::IoError when
  // it cannot be read, platform::core::FormatError when it is not a complete
  // bitmap (or JPEG for ".JPG").
  static TData LoadMonoPixels(const std::filesystem::path& file_name);

  // Appends the whole sequence for the file to `stream`; throws as
  // LoadMonoPixels.
  void WriteBitImage(std::string& stream) const;

  // The sequence in a fresh block; FDataLen() is its length. Throws as
  // LoadMonoPixels, and platform::image::RasterTooLong when the sequence is
  // longer than the block (for example 800 dots wide and more than 312 rows):
  // then no byte is written and FDataLen() keeps its previous value.
  TPrintBlock GetPrintData();
  int FDataLen() const { return FDataLen_; }

 private:
  std::filesystem::path FFileName_;
  int FDataLen_ = 0;
};

}  // namespace backoffice::common
