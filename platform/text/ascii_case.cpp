/*
 * ASCII case folding and comparison, byte-wise for UTF-8 and character-wise for GBK text.
 */
#include "platform/text/ascii_case.h"

#include <utility>

#include "platform/text/gbk_char.h"

namespace platform::text {

std::string ToLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToLowerAscii(c);
  return out;
}

std::string ToUpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToUpperAscii(c);
  return out;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // Folding never changes the length, so texts of different sizes cannot be equal.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ToLowerAscii(a[i]) != ToLowerAscii(b[i])) return false;
  }
  return true;
}

bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view part) {
  // The size check comes first so that substr is never asked for more than text holds.
  return text.size() >= part.size() &&
         EqualsIgnoringAsciiCase(text.substr(0, part.size()), part);
}

bool EndsWithIgnoringAsciiCase(std::string_view text, std::string_view part) {
  // Without the size check, text.size() - part.size() would wrap around: "dll" against ".dll"
  // gives 3 - 4.
  return text.size() >= part.size() &&
         EqualsIgnoringAsciiCase(text.substr(text.size() - part.size()), part);
}

GbkText UpperCaseGbk(const GbkText& text) {
  std::string bytes = text.bytes();
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    // Only one-byte characters are folded, so the trail byte 0x61 of the pair 0x81 0x61 stays as
    // 'a'.
    const std::size_t length = GbkCharLength(bytes, pos);
    if (length == 1) bytes[pos] = ToUpperAscii(bytes[pos]);
    pos += length;
  }
  return GbkText(std::move(bytes));
}

bool EqualsIgnoringAsciiCaseGbk(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size();) {
    // Lengths are taken from a alone, since b has the same size; double-byte characters must match
    // byte for byte, so "\x81\x61" and "\x81\x41" differ.
    const std::size_t length = GbkCharLength(a, i);
    if (length == 2) {
      if (a.substr(i, 2) != b.substr(i, 2)) return false;
    } else if (ToLowerAscii(a[i]) != ToLowerAscii(b[i])) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace platform::text
