// Standard Base64 (RFC 4648 alphabet, '=' padding, no line breaks), as the
// tablets' encoded fields and the scrambled replies use it: the suite's one
// encoder, and a decoder with MIME's lenient rules. Bytes in and out; pure
// functions; any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/text/base64.h"

namespace gateway::protocol {

// `bytes` in Base64 without line breaks.
using platform::text::EncodeBase64;

// The bytes of the Base64 `text`. Like a MIME decoder it skips characters
// outside the alphabet (line breaks, blanks) and stops at the first '='; an
// incomplete last group gives the whole bytes it holds.
std::string DecodeBase64(std::string_view text);

}  // namespace gateway::protocol
