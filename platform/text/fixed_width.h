// Fixed-width fields of GBK bytes: cut to a byte width without splitting a
// double-byte character (gbk_char.h), then padded. Pure functions; any thread.
#pragma once

#include <cstddef>

#include "platform/text/gbk_text.h"

namespace platform::text {

// Returns `text` cut, or padded on the right with `filler`, to exactly `width`
// bytes. A character that would cross the width is dropped and its place
// filled. Width 0 gives an empty text. The field of every gate line column.
GbkText FixLenStr(const GbkText& text, std::size_t width, char filler = ' ');

// Prepends `filler` until `text` is at least `width` bytes; never shortens
// (PadLeftStr(7, 3, '0') is "007"; "1234" at width 3 stays "1234").
GbkText PadLeftStr(const GbkText& text, std::size_t width, char filler);

// Double-byte-safe substring: `count` bytes from the 1-based byte `start`.
// Empty when the text is shorter than `start` bytes, `start` is 0 or `count`
// is 0. When `count` is not less than the text's length, the plain byte
// substring. Otherwise characters are paired from the text's beginning; a
// character that begins before `start` or would end beyond start + count - 1 is
// left out whole, so the result may be one or two bytes shorter than `count`.
GbkText CopyGbk(const GbkText& text, std::size_t start, std::size_t count);

}  // namespace platform::text
