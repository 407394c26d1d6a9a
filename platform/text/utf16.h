// UTF-16LE byte strings (what the handhelds may send, and the device registry
// file on disk) <-> GBK and UTF-8. Pure functions; any thread. Nothing here
// throws on bad input: a lone surrogate or an unmappable character becomes '?',
// a trailing odd byte is ignored.
#pragma once

#include <string>
#include <string_view>

#include "platform/text/gbk_text.h"

namespace platform::text {

// The bytes hold UTF-16LE text. A first byte 0 means the text starts at the
// second byte; a first byte 0xFF means it starts at the third (after FF FE);
// otherwise at the first. A trailing odd byte is ignored. Characters without a
// GBK form become '?'.
GbkText UnicodeBytesToAnsi(std::string_view bytes);

// GBK text as UTF-16LE code units, two bytes each, no byte-order mark, no
// terminator. Bytes that are not valid GBK become '?'.
std::string AnsiToUnicodeBytes(const GbkText& text);

// Plain UTF-16LE code units (no mark handling) -> UTF-8. A trailing odd byte is
// ignored; a lone surrogate becomes '?'. A leading FF FE mark is dropped.
std::string Utf16LeToUtf8(std::string_view bytes);

// UTF-8 -> UTF-16LE code units, no mark, no terminator. Invalid UTF-8 bytes
// become '?'.
std::string Utf8ToUtf16Le(std::string_view utf8);

}  // namespace platform::text
