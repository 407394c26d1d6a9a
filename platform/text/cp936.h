// CP936 (GBK) <-> UTF-8 conversion through iconv "CP936". Text in memory is
// UTF-8; GBK appears only at the edges (files, gate lines, tickets). Any
// thread.
//
// Invalid input never stops the default conversions: every byte that does not
// begin a valid character, and every character the other side cannot hold
// (an emoji has no GBK form), becomes one '?', as the Windows code-page
// conversions of the original did. The Strict forms throw FormatError instead.
#pragma once

#include <string>
#include <string_view>

#include "platform/text/gbk_text.h"

namespace platform::text {

// UTF-8 -> GBK. An invalid UTF-8 byte or a character without a GBK form
// becomes '?'.
GbkText ToGbk(std::string_view utf8);

// GBK -> UTF-8. A byte that starts no valid GBK character, or a double-byte
// character that CP936 does not map, becomes '?'.
std::string FromGbk(const GbkText& gbk);

// As ToGbk, but throws platform::core::FormatError (naming the byte offset) on
// invalid UTF-8 or a character without a GBK form.
GbkText ToGbkStrict(std::string_view utf8);

// As FromGbk, but throws platform::core::FormatError (naming the byte offset)
// on bytes that are not valid GBK.
std::string FromGbkStrict(const GbkText& gbk);

}  // namespace platform::text
