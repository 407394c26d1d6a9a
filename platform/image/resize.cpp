#include "platform/image/resize.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace platform::image {
namespace {

float Cubic(float x) {
  constexpr float a = -0.5F;
  x = std::fabs(x);
  if (x < 1.0F) return ((a + 2.0F) * x - (a + 3.0F)) * x * x + 1.0F;
  if (x < 2.0F) return ((a * x - 5.0F * a) * x + 8.0F * a) * x - 4.0F * a;
  return 0.0F;
}

// For each output position: the first source index and the weights of the
// sources from there (indices already cut to the source).
struct Taps {
  int count = 0;              // weights per output position
  std::vector<int> first;     // per output position
  std::vector<int> index;     // count per output position
  std::vector<float> weight;  // count per output position
};

Taps MakeTaps(int in, int out) {
  const double scale = static_cast<double>(in) / out;
  const double stretch = std::max(1.0, scale);
  const double support = 2.0 * stretch;
  Taps taps;
  taps.count = static_cast<int>(std::ceil(support)) * 2 + 1;
  taps.first.resize(static_cast<std::size_t>(out));
  taps.index.resize(static_cast<std::size_t>(out) * taps.count);
  taps.weight.resize(static_cast<std::size_t>(out) * taps.count);
  for (int i = 0; i < out; ++i) {
    const double center = (i + 0.5) * scale - 0.5;
    const int left = static_cast<int>(std::floor(center - support)) + 1;
    float sum = 0.0F;
    const std::size_t at = static_cast<std::size_t>(i) * taps.count;
    for (int k = 0; k < taps.count; ++k) {
      const int j = left + k;
      const float w = Cubic(static_cast<float>((j - center) / stretch));
      taps.index[at + k] = std::clamp(j, 0, in - 1);
      taps.weight[at + k] = w;
      sum += w;
    }
    if (sum != 0.0F) {
      for (int k = 0; k < taps.count; ++k) taps.weight[at + k] /= sum;
    }
  }
  return taps;
}

Color ToColor(float r, float g, float b) {
  const auto channel = [](float v) {
    return static_cast<Color>(std::clamp(std::lround(v), 0L, 255L));
  };
  return channel(r) << 16 | channel(g) << 8 | channel(b);
}

}  // namespace

Bitmap ResizeBicubic(const Bitmap& source, int width, int height) {
  if (source.empty() || width < 1 || height < 1) return Bitmap();
  const int in_w = source.width();
  const int in_h = source.height();
  const Taps across = MakeTaps(in_w, width);
  const Taps down = MakeTaps(in_h, height);

  // Rows scaled across first, three floats a dot.
  std::vector<float> rows(static_cast<std::size_t>(in_h) * width * 3);
  const Color* dots = source.dots().data();
  for (int y = 0; y < in_h; ++y) {
    const Color* in = dots + static_cast<std::size_t>(y) * in_w;
    float* out = rows.data() + static_cast<std::size_t>(y) * width * 3;
    for (int x = 0; x < width; ++x) {
      const std::size_t at = static_cast<std::size_t>(x) * across.count;
      float r = 0, g = 0, b = 0;
      for (int k = 0; k < across.count; ++k) {
        const Color c = in[across.index[at + k]];
        const float w = across.weight[at + k];
        r += w * static_cast<float>(RedOf(c));
        g += w * static_cast<float>(GreenOf(c));
        b += w * static_cast<float>(BlueOf(c));
      }
      out[x * 3] = r;
      out[x * 3 + 1] = g;
      out[x * 3 + 2] = b;
    }
  }

  Bitmap result(width, height);
  Color* out = result.data();
  std::vector<float> line(static_cast<std::size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    std::fill(line.begin(), line.end(), 0.0F);
    const std::size_t at = static_cast<std::size_t>(y) * down.count;
    for (int k = 0; k < down.count; ++k) {
      const float w = down.weight[at + k];
      if (w == 0.0F) continue;
      const float* in =
          rows.data() +
          static_cast<std::size_t>(down.index[at + k]) * width * 3;
      for (std::size_t i = 0; i < line.size(); ++i) line[i] += w * in[i];
    }
    Color* row = out + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      row[x] = ToColor(line[x * 3], line[x * 3 + 1], line[x * 3 + 2]);
    }
  }
  return result;
}

}  // namespace platform::image
