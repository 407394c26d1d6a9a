// GBK character boundaries: which bytes form one double-byte character, and a
// search that only matches on character boundaries. Pure functions; any thread.
#pragma once

#include <cstddef>

#include "platform/text/gbk_text.h"

namespace platform::text {

// True when `lead` and `trail` form one double-byte GBK character: a lead byte
// 0x81-0xFE followed by a trail byte 0x40-0xFE other than 0x7F.
constexpr bool IsGbkPair(unsigned char lead, unsigned char trail) {
  return lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE &&
         trail != 0x7F;
}

// Length in bytes (1 or 2) of the character that starts at byte `pos` (0-based)
// of `bytes`, scanning from a character boundary. A lead byte without a valid
// trail byte (or at the end) is a character of its own. 0 when `pos` is at or
// beyond the end.
std::size_t GbkCharLength(std::string_view bytes, std::size_t pos);

// 1-based byte position of the first occurrence of `sub` in `text` that begins
// on a character boundary; 0 when absent or when either text is empty.
int AnsiPosOf(const GbkText& sub, const GbkText& text);

}  // namespace platform::text
