#include "platform/text/fixed_width.h"

#include <algorithm>
#include <string>

#include "platform/text/gbk_char.h"

namespace platform::text {

GbkText FixLenStr(const GbkText& text, std::size_t width, char filler) {
  std::string field =
      text.size() > width ? CopyGbk(text, 1, width).bytes() : text.bytes();
  // A double-byte character cut off at the width leaves one byte to fill.
  field.resize(width, filler);
  return GbkText(std::move(field));
}

GbkText PadLeftStr(const GbkText& text, std::size_t width, char filler) {
  if (text.size() >= width) return text;
  return GbkText(std::string(width - text.size(), filler) + text.bytes());
}

GbkText CopyGbk(const GbkText& text, std::size_t start, std::size_t count) {
  const std::string_view bytes = text.view();
  if (start == 0 || bytes.size() < start || count == 0) return GbkText();
  const std::size_t first = start - 1;  // 0-based
  if (count >= bytes.size())
    return GbkText::FromBytes(bytes.substr(first, count));
  // One past the last byte wanted (the range may run past the text's end).
  const std::size_t end = std::min(bytes.size(), first + count);
  std::string out;
  out.reserve(count);
  // Pair the bytes from the beginning of the text, so a trail byte is never
  // taken for the first byte of a character.
  for (std::size_t i = 0; i < end;) {
    const std::size_t length = GbkCharLength(bytes, i);
    if (i >= first && i + length <= end) out.append(bytes.substr(i, length));
    i += length;
  }
  return GbkText(std::move(out));
}

}  // namespace platform::text
