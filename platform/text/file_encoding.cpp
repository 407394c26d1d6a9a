#include "platform/text/file_encoding.h"

#include "platform/text/cp936.h"
#include "platform/text/utf8_chars.h"

namespace platform::text {

FileEncoding DetectFileEncoding(std::string_view bytes) {
  if (bytes.starts_with(kUtf8Bom)) return FileEncoding::kUtf8WithBom;
  bool wide = false;          // a character of three or four bytes
  bool two_byte = false;      // a character of two bytes
  bool beyond_latin = false;  // ... outside U+00A0-U+00FF
  for (std::size_t pos = 0; pos < bytes.size();) {
    const std::size_t length = Utf8CharLength(bytes, pos);
    if (length == 0) return FileEncoding::kGbk;
    if (length >= 3) wide = true;
    if (length == 2) {
      two_byte = true;
      const unsigned lead = static_cast<unsigned char>(bytes[pos]);
      const unsigned trail = static_cast<unsigned char>(bytes[pos + 1]);
      const unsigned code = ((lead & 0x1F) << 6) | (trail & 0x3F);
      if (code < 0xA0 || code > 0xFF) beyond_latin = true;
    }
    pos += length;
  }
  if (wide || (two_byte && !beyond_latin)) return FileEncoding::kUtf8;
  return FileEncoding::kGbk;
}

std::string DecodeFileText(std::string_view bytes, FileEncoding encoding) {
  if (encoding == FileEncoding::kGbk) return FromGbk(GbkText::FromBytes(bytes));
  return ReplaceIllFormedUtf8(bytes);
}

std::string EncodeFileText(std::string_view text, FileEncoding encoding) {
  if (encoding == FileEncoding::kGbk) return ToGbk(text).bytes();
  return ReplaceIllFormedUtf8(text);
}

}  // namespace platform::text
