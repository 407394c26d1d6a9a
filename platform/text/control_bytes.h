// Control-byte sanitising for fields that come from outside (handheld requests)
// and go into a gate line or an INI key: a control byte there could end a line
// or a key early. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/text/gbk_text.h"

namespace platform::text {

// `text` with every byte below 0x20 and the byte 0x7F replaced by a blank; the
// length is unchanged. Safe on UTF-8 and on GBK (neither has such a byte inside
// a multibyte character).
std::string BlankControlBytes(std::string_view text);
GbkText BlankControlBytes(const GbkText& text);

}  // namespace platform::text
