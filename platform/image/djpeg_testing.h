// Test support: decodes a JPEG file with the real djpeg program (Debian
// libjpeg-turbo-progs) into a Bitmap, so that our files are judged by a
// decoder other than our own. Any thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "platform/files/atomic_file.h"
#include "platform/image/bitmap.h"
#include "platform/proc/process.h"

namespace platform::image::testing {

// The picture djpeg reads from `jpeg_file`, or nullopt when djpeg refuses it.
// Its PPM output is written beside the file.
inline std::optional<Bitmap> DecodeWithDjpeg(
    const std::filesystem::path& jpeg_file) {
  const std::filesystem::path ppm = jpeg_file.string() + ".ppm";
  proc::Process djpeg = proc::Process::Start(
      "/usr/bin/djpeg", {"-pnm", "-outfile", ppm.string(), jpeg_file.string()});
  const std::optional<int> code = djpeg.WaitFor(std::chrono::seconds(60));
  if (code != 0) return std::nullopt;
  const std::string bytes = files::ReadFile(ppm);
  std::istringstream header(bytes);
  std::string magic;
  int width = 0, height = 0, max = 0;
  header >> magic >> width >> height >> max;
  if (magic != "P6" || max != 255) return std::nullopt;
  const std::size_t start = static_cast<std::size_t>(header.tellg()) + 1;
  if (bytes.size() < start + static_cast<std::size_t>(width) * height * 3)
    return std::nullopt;
  Bitmap picture(width, height);
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data() + start);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x, in += 3) {
      picture.set_pixel(x, y, Color{in[0]} << 16 | Color{in[1]} << 8 | in[2]);
    }
  }
  return picture;
}

}  // namespace platform::image::testing
