/*
 * Converts between UTF-16LE byte strings, UTF-8 and GBK. Both UTF-16 readers go through
 * DecodeUnits, which pairs surrogates and writes UTF-8 through AppendUtf8. Utf8ToUtf16Le goes the
 * other way and writes each unit low byte first through AppendUnit. The GBK forms only add ToGbk
 * or FromGbk from cp936.h around these UTF-8 steps. Bad input gives '?' rather than an error.
 */
#include "platform/text/utf16.h"

#include <cstddef>
#include <cstdint>

#include "platform/text/cp936.h"

namespace platform::text {
namespace {

// Expects a code point of at most U+10FFFF, which DecodeUnits never exceeds. The range picks the
// byte count, e.g. U+4E2D (<0x10000) gives E4 B8 AD.
void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// `unit` must be below 0x10000: only its low 16 bits are written, low byte first.
void AppendUnit(std::string& out, std::uint32_t unit) {
  out += static_cast<char>(unit & 0xFF);
  out += static_cast<char>(unit >> 8);
}

// UTF-16LE code units from `bytes` (a trailing odd byte ignored) as UTF-8; a
// lone surrogate becomes '?'.
std::string DecodeUnits(std::string_view bytes) {
  // A 5-byte input gives 2 units; the fifth byte is never read.
  const std::size_t units = bytes.size() / 2;
  const auto unit = [&](std::size_t i) -> std::uint32_t {
    return static_cast<unsigned char>(bytes[2 * i]) |
           static_cast<std::uint32_t>(
               static_cast<unsigned char>(bytes[2 * i + 1]))
               << 8;
  };
  std::string out;
  // Only a capacity hint: the output still grows as needed for three- or four-byte characters.
  out.reserve(units * 3 / 2);
  for (std::size_t i = 0; i < units; ++i) {
    const std::uint32_t u = unit(i);
    // A high surrogate pairs only with the very next unit. A high surrogate in the last unit, or
    // one not followed by a low surrogate, falls through to '?'. The unit after it is then decoded
    // on its own, so D83D 0041 gives "?A".
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const std::uint32_t low = unit(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) {
      out += '?';
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

}  // namespace

GbkText UnicodeBytesToAnsi(std::string_view bytes) {
  std::size_t start = 0;
  if (!bytes.empty()) {
    // A leading zero byte is skipped as one byte. A leading 0xFF skips two bytes, whatever the
    // second one is.
    if (bytes[0] == '\0') {
      start = 1;
    } else if (static_cast<unsigned char>(bytes[0]) == 0xFF) {
      start = 2;
    }
  }
  // Covers "", a lone 0x00 and a lone 0xFF. All give an empty GbkText.
  if (start >= bytes.size()) return GbkText();
  return ToGbk(DecodeUnits(bytes.substr(start)));
}

std::string AnsiToUnicodeBytes(const GbkText& text) {
  return Utf8ToUtf16Le(FromGbk(text));
}

std::string Utf16LeToUtf8(std::string_view bytes) {
  // Only the mark FF FE is dropped. Any other start is read as code units from byte 0.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    bytes.remove_prefix(2);
  }
  return DecodeUnits(bytes);
}

std::string Utf8ToUtf16Le(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() * 2);
  std::size_t i = 0;
  const auto byte = [&](std::size_t k) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(utf8[k]));
  };
  const auto cont = [&](std::size_t k) {
    return k < utf8.size() && (byte(k) & 0xC0) == 0x80;
  };
  while (i < utf8.size()) {
    const std::uint32_t b0 = byte(i);
    std::uint32_t cp = 0;
    std::size_t n = 0;
    if (b0 < 0x80) {
      cp = b0;
      n = 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF && cont(i + 1)) {
      cp = ((b0 & 0x1F) << 6) | (byte(i + 1) & 0x3F);
      n = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF && cont(i + 1) && cont(i + 2)) {
      cp = ((b0 & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) |
           (byte(i + 2) & 0x3F);
      // An overlong three-byte form or an encoded surrogate leaves n at 0. Its lead byte becomes
      // '?' and each continuation byte after it becomes another '?', so ED A0 80 gives three.
      if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) n = 3;
    } else if (b0 >= 0xF0 && b0 <= 0xF4 && cont(i + 1) && cont(i + 2) &&
               cont(i + 3)) {
      cp = ((b0 & 0x07) << 18) | ((byte(i + 1) & 0x3F) << 12) |
           ((byte(i + 2) & 0x3F) << 6) | (byte(i + 3) & 0x3F);
      if (cp >= 0x10000 && cp <= 0x10FFFF) n = 4;
    }
    // Each unusable byte costs exactly one '?' unit, and decoding starts again at the next byte.
    // So the cut-off E4 B8 gives two.
    if (n == 0) {
      AppendUnit(out, '?');
      ++i;
      continue;
    }
    // Code points above U+FFFF become a surrogate pair: U+1F600 - 0x10000 = 0xF600 gives D800+0x3D
    // and DC00+0x200.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      AppendUnit(out, 0xD800 + (cp >> 10));
      AppendUnit(out, 0xDC00 + (cp & 0x3FF));
    } else {
      AppendUnit(out, cp);
    }
    i += n;
  }
  return out;
}

}  // namespace platform::text
