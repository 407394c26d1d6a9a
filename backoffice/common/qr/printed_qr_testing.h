// Test support: the texts of the QR codes printed in a job, read back with
// the real zbarimg from the job's bit-image bands. Tests only; one folder per
// thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image/escpos_raster_reader.h"
#include "platform/qr/zbar_reader.h"

namespace backoffice::common::testing {

// One entry per picture in `job`: the bytes zbarimg read, or "(unread)".
// The pictures are written into `folder`. Throws platform::core::IoError
// when zbarimg cannot be run.
inline std::vector<std::string> ReadPrintedQrCodes(
    std::string_view job, const std::filesystem::path& folder) {
  std::vector<std::string> texts;
  int n = 0;
  for (const platform::image::MonoImage& picture :
       platform::image::ReadEscPosRasters(job)) {
    const std::optional<std::string> text = platform::qr::ReadQrWithZbar(
        picture.width, picture.height,
        [&picture](int x, int y) { return picture.black(x, y); }, folder,
        "printed" + std::to_string(++n), 1, 8);
    texts.push_back(text.value_or("(unread)"));
  }
  return texts;
}

}  // namespace backoffice::common::testing
