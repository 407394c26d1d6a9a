// Test support: the picture of the bit-image bands (ESC * 33, as
// escpos_raster.h writes them) found in a print job, so that a test can read
// a printed QR code back. Tests only; pure, any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/image/escpos_raster.h"

namespace platform::image {

// The pictures of every run of consecutive bands in `job` (bands joined by
// one LF), in job order. A band cut off by the end of the job is dropped.
inline std::vector<MonoImage> ReadEscPosRasters(std::string_view job) {
  constexpr std::string_view kBand{"\x1b\x2a\x21", 3};
  std::vector<MonoImage> pictures;
  std::size_t at = job.find(kBand);
  while (at != std::string_view::npos) {
    MonoImage picture;
    std::vector<std::vector<unsigned>> columns;  // one per band
    while (at + 5 <= job.size() && job.substr(at, 3) == kBand) {
      const int width = static_cast<unsigned char>(job[at + 3]) +
                        256 * static_cast<unsigned char>(job[at + 4]);
      const std::size_t data = at + 5;
      if (data + 3 * static_cast<std::size_t>(width) > job.size()) break;
      std::vector<unsigned> band(static_cast<std::size_t>(width));
      for (int x = 0; x < width; ++x) {
        const std::size_t p = data + 3 * static_cast<std::size_t>(x);
        band[static_cast<std::size_t>(x)] =
            (static_cast<unsigned char>(job[p]) << 16) |
            (static_cast<unsigned char>(job[p + 1]) << 8) |
            static_cast<unsigned char>(job[p + 2]);
      }
      picture.width = std::max(picture.width, width);
      columns.push_back(std::move(band));
      at = data + 3 * static_cast<std::size_t>(width);
      if (at < job.size() && job[at] == '\n') ++at;
    }
    if (!columns.empty()) {
      picture.height = static_cast<int>(columns.size()) * 24;
      picture.dots.assign(static_cast<std::size_t>(picture.width) *
                              static_cast<std::size_t>(picture.height),
                          0);
      for (std::size_t b = 0; b < columns.size(); ++b) {
        for (std::size_t x = 0; x < columns[b].size(); ++x) {
          for (int r = 0; r < 24; ++r) {
            if ((columns[b][x] >> (23 - r) & 1u) != 0) {
              const std::size_t y = b * 24 + static_cast<std::size_t>(r);
              picture.dots[y * static_cast<std::size_t>(picture.width) + x] = 1;
            }
          }
        }
      }
      pictures.push_back(std::move(picture));
    }
    at = job.find(kBand, at + 1);
  }
  return pictures;
}

}  // namespace platform::image
