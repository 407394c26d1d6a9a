/*
 * Turns a picture file into printer bytes. LoadMonoPixels picks the decoder by the upper-cased
 * extension and thresholds the picture into dots. The two writers hand those dots to the raster
 * encoder: one appends to a growing string, the other fills a fixed block and records its used
 * length in FDataLen_.
 */
#include "backoffice/common/qr/pos_print_bmp.h"

#include <algorithm>
#include <cctype>

#include "platform/image/bmp_file.h"
#include "platform/image/jpeg_file.h"

namespace backoffice::common {

TPosPrintBmp::TPosPrintBmp(std::filesystem::path file_name)
    : FFileName_(std::move(file_name)) {}

TData TPosPrintBmp::LoadMonoPixels(const std::filesystem::path& file_name) {
  std::string extension = file_name.extension().string();
  // The extension is upper-cased so ".jpg" and ".JpG" match; ".jpeg" does not and falls to the
  // bitmap reader.
  std::transform(
      extension.begin(), extension.end(), extension.begin(),
      [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  const platform::image::Bitmap picture =
      extension == ".JPG" ? platform::image::LoadJpegFile(file_name)
                          : platform::image::LoadBmpFile(file_name);
  return platform::image::ThresholdMono(picture);
}

void TPosPrintBmp::WriteBitImage(std::string& stream) const {
  stream += platform::image::EscPosRaster(LoadMonoPixels(FFileName_));
}

TPosPrintBmp::TPrintBlock TPosPrintBmp::GetPrintData() {
  const TData pixels = LoadMonoPixels(FFileName_);
  TPrintBlock block{};
  const std::size_t length = platform::image::WriteEscPosRaster(pixels, block);
  // The length is stored only after the write returns, so a throw leaves FDataLen_ as it was.
  FDataLen_ = static_cast<int>(length);
  return block;
}

}  // namespace backoffice::common
