// Test support: reads a QR code back with the real zbarimg program (Debian
// zbar-tools). The picture is written as a PBM file into a folder of the
// caller's; any thread, one folder per thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace platform::qr {

// True where the dot at column x, row y is dark.
using DotReader = std::function<bool(int x, int y)>;

// Writes the `width` x `height` dots (each drawn `scale` x `scale`, with a
// light margin of `margin` dots) to `folder`/`name`.pbm and runs
// `zbarimg --raw -q -Sbinary` on it. Returns the bytes of the first symbol
// read (the line break zbarimg adds is dropped), or nullopt when it read
// nothing. Throws platform::core::IoError when the program cannot be run.
std::optional<std::string> ReadQrWithZbar(int width, int height,
                                          const DotReader& dark,
                                          const std::filesystem::path& folder,
                                          const std::string& name,
                                          int scale = 1, int margin = 0);

}  // namespace platform::qr
