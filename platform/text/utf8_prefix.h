// Cutting UTF-8 text by characters, never inside one. Pure; any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform::text {

// The first `chars` characters of the UTF-8 `text` (all of it when shorter).
// A character is a lead byte with the continuation bytes after it.
std::string_view Utf8Prefix(std::string_view text, std::size_t chars);

}  // namespace platform::text
