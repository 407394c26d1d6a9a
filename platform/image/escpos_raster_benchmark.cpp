// Time to turn a 420 x 210 picture into its ESC/POS bit image: thresholding
// and the band sequence, beside copying the same number of bytes. Prints only.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "platform/image/escpos_raster.h"

namespace {

platform::image::Bitmap Picture() {
  platform::image::Bitmap picture(420, 210, platform::image::kWhite);
  for (int y = 0; y < 210; ++y) {
    for (int x = 0; x < 420; ++x) {
      if ((x / 4 + y / 4) % 3 == 0)
        picture.set_pixel(x, y, platform::image::kBlack);
    }
  }
  return picture;
}

void Raster420x210(benchmark::State& state) {
  const platform::image::Bitmap picture = Picture();
  for (auto _ : state) {
    const std::string bytes =
        platform::image::EscPosRaster(platform::image::ThresholdMono(picture));
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(Raster420x210);

// The floor: copying the sequence's 11,403 bytes.
void Copy11403Bytes(benchmark::State& state) {
  const std::string from(11403, 'x');
  std::string to(11403, '\0');
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
  }
}
BENCHMARK(Copy11403Bytes);

}  // namespace
