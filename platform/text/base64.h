// Standard Base64 (RFC 4648 alphabet, '=' padding, no line breaks): the one
// encoder of the suite. Bytes in, text out; pure function; any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform::text {

// `bytes` in Base64 without line breaks.
std::string EncodeBase64(std::string_view bytes);

}  // namespace platform::text
