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

// For each output position: the indices of its sources (already cut to the
// source) and their weights.
struct Taps {
  int count = 0;              // sources per output position
  std::vector<int> index;     // count per output position
  std::vector<float> weight;  // count per output position
};

Taps MakeTaps(int in, int out) {
  const double scale = static_cast<double>(in) / out;
  const double stretch = std::max(1.0, scale);
  const double support = 2.0 * stretch;
  Taps taps;
  // The sources within `support` of a centre, the only ones of weight
  // other than 0, are at most this many neighbours.
  taps.count = static_cast<int>(std::ceil(2.0 * support));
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
  // Rounded to the nearest (halves up) within 0-255.
  const auto channel = [](float v) {
    return static_cast<Color>(std::clamp(v, 0.0F, 255.0F) + 0.5F);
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

  // Each output row is made down first (neighbouring source rows weighed
  // into one row of the source's width, a loop the compiler runs on whole
  // vectors), then across. The rows one output row needs lie within
  // `down.count` neighbouring source rows and move down with it: each source
  // row is turned into floats once, when first needed, into a ring of that
  // many rows (row y in slot y mod count).
  const std::size_t stride = static_cast<std::size_t>(in_w) * 3;
  const int slots = std::min(down.count, in_h);
  std::vector<float> ring(static_cast<std::size_t>(slots) * stride);
  std::vector<int> held(static_cast<std::size_t>(slots), -1);
  const Color* dots = source.dots().data();
  const auto source_row = [&](int y) {
    const auto slot = static_cast<std::size_t>(y % slots);
    float* row = ring.data() + slot * stride;
    if (held[slot] != y) {
      const Color* in = dots + static_cast<std::size_t>(y) * in_w;
      for (std::size_t x = 0; x < static_cast<std::size_t>(in_w); ++x) {
        row[x * 3] = static_cast<float>(RedOf(in[x]));
        row[x * 3 + 1] = static_cast<float>(GreenOf(in[x]));
        row[x * 3 + 2] = static_cast<float>(BlueOf(in[x]));
      }
      held[slot] = y;
    }
    return static_cast<const float*>(row);
  };

  Bitmap result(width, height);
  Color* out = result.data();
  std::vector<float> line(stride);
  for (int y = 0; y < height; ++y) {
    std::fill(line.begin(), line.end(), 0.0F);
    const std::size_t down_at = static_cast<std::size_t>(y) * down.count;
    for (int k = 0; k < down.count; ++k) {
      const float w = down.weight[down_at + k];
      if (w == 0.0F) continue;
      const float* in = source_row(down.index[down_at + k]);
      for (std::size_t i = 0; i < line.size(); ++i) line[i] += w * in[i];
    }
    Color* row = out + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      const std::size_t at = static_cast<std::size_t>(x) * across.count;
      float r = 0, g = 0, b = 0;
      for (int k = 0; k < across.count; ++k) {
        const float* dot =
            line.data() + static_cast<std::size_t>(across.index[at + k]) * 3;
        const float w = across.weight[at + k];
        r += w * dot[0];
        g += w * dot[1];
        b += w * dot[2];
      }
      row[x] = ToColor(r, g, b);
    }
  }
  return result;
}

}  // namespace platform::image
