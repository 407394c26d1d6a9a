// Trimming: a text without certain bytes at both ends; each variant names the
// bytes it removes. The named variants remove only bytes 0x00-0x20 and 0x7F,
// which neither UTF-8 nor GBK has inside a multibyte character, so they are
// safe on both. Pure functions; any thread.
#pragma once

#include <string_view>

#include "platform/text/gbk_text.h"

namespace platform::text {

// `text` without the blank ' ' at both ends (tabs stay).
std::string_view TrimSpaces(std::string_view text);

// `text` without blanks and tabs at both ends.
std::string_view TrimBlanks(std::string_view text);

// `text` without the bytes 0x00-0x20 (blanks, tabs, line ends and the other
// control bytes) at both ends, as Delphi's Trim; the byte 0x7F stays.
std::string_view TrimSpaceAndControls(std::string_view text);
GbkText TrimSpaceAndControls(const GbkText& text);

// As TrimSpaceAndControls, and the byte 0x7F goes too: every byte that
// BlankControlBytes (control_bytes.h) makes a blank, and the blank.
std::string_view TrimSpaceControlsAndDel(std::string_view text);

// `text` without any of the bytes in `bytes` at both ends.
std::string_view TrimAnyOf(std::string_view text, std::string_view bytes);

}  // namespace platform::text
