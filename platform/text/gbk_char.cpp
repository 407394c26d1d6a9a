/*
 * Measures GBK characters by pairing bytes with IsGbkPair, and finds a substring only where it
 * starts on a character boundary.
 */
#include "platform/text/gbk_char.h"

namespace platform::text {

std::size_t GbkCharLength(std::string_view bytes, std::size_t pos) {
  if (pos >= bytes.size()) return 0;
  if (pos + 1 < bytes.size() &&
      IsGbkPair(static_cast<unsigned char>(bytes[pos]),
                static_cast<unsigned char>(bytes[pos + 1]))) {
    return 2;
  }
  return 1;
}

int AnsiPosOf(const GbkText& sub, const GbkText& text) {
  const std::string_view needle = sub.view();
  const std::string_view hay = text.view();
  if (needle.empty() || hay.empty()) return 0;
  std::size_t boundary = 0;  // the character boundary at or after `from`
  std::size_t from = 0;
  while (true) {
    const std::size_t found = hay.find(needle, from);
    if (found == std::string_view::npos) return 0;
    while (boundary < found) boundary += GbkCharLength(hay, boundary);
    if (boundary == found) return static_cast<int>(found + 1);
    from = found + 1;
  }
}

}  // namespace platform::text
