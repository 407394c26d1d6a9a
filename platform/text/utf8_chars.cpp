/*
 * Checks and walks well-formed UTF-8. Utf8CharLength is the one rule every other routine uses: the
 * well-formedness check, the '?' replacement and the blank test all step through the text by its
 * result. Utf8CodePoint decodes a character only after Utf8CharLength has accepted it and given
 * its length.
 */
#include "platform/text/utf8_chars.h"

namespace platform::text {

// Each `left` check comes before the cont calls for the same byte count, so no byte past the end
// is read.
std::size_t Utf8CharLength(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  const auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(text[pos + i]);
  };
  const unsigned char b0 = byte(0);
  const std::size_t left = text.size() - pos;
  const auto cont = [&](std::size_t i) { return (byte(i) & 0xC0) == 0x80; };
  if (b0 < 0x80) return 1;
  // 0x80-0xC1 (stray continuations and overlong leads) and 0xF5-0xFF reach the final return 0.
  if (b0 >= 0xC2 && b0 <= 0xDF) return left >= 2 && cont(1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (left < 3 || !cont(1) || !cont(2)) return 0;
    if (b0 == 0xE0 && byte(1) < 0xA0) return 0;   // overlong
    if (b0 == 0xED && byte(1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (left < 4 || !cont(1) || !cont(2) || !cont(3)) return 0;
    if (b0 == 0xF0 && byte(1) < 0x90) return 0;   // overlong
    if (b0 == 0xF4 && byte(1) >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

// Trusts `length` and the bytes: nothing is checked. A length of 1, or any other value not listed,
// gives the first byte as it is.
char32_t Utf8CodePoint(std::string_view text, std::size_t pos,
                       std::size_t length) {
  const auto byte = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(text[pos + i]));
  };
  switch (length) {
    case 2:
      return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3:
      return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) |
             (byte(2) & 0x3F);
    case 4:
      return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) |
             ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    default:
      return byte(0);
  }
}

bool IsWellFormedUtf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t n = Utf8CharLength(text, pos);
    if (n == 0) return false;
    pos += n;
  }
  return true;
}

std::string ReplaceIllFormedUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Each byte is either copied or replaced by exactly one '?', so the output has as many bytes as
  // the input and byte positions line up.
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t n = Utf8CharLength(text, pos);
    if (n == 0) {
      out += '?';
      ++pos;
    } else {
      out.append(text.substr(pos, n));
      pos += n;
    }
  }
  return out;
}

namespace {

// The characters that show nothing: Unicode's White_Space, the zero-width
// marks and the control characters.
bool ShowsNothing(char32_t code) {
  // Covers C0 and the blank (≤ 0x20), then DEL, C1 and U+00A0 (0x7F-0xA0). U+2000-U+200D covers
  // the width spaces and the zero-width marks.
  if (code <= 0x20 || (code >= 0x7F && code <= 0xA0)) return true;
  if (code >= 0x2000 && code <= 0x200D) return true;
  switch (code) {
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x2060:
    case 0x3000:
    case 0xFEFF:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool HoldsNothingToRead(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t n = Utf8CharLength(text, pos);
    // An ill-formed byte ends the walk with false, as readable content; an empty text returns
    // true.
    if (n == 0 || !ShowsNothing(Utf8CodePoint(text, pos, n))) return false;
    pos += n;
  }
  return true;
}

}  // namespace platform::text
