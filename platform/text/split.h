// SplitStr: cutting a UTF-8 text at a one-byte separator. Pure; any thread.
// (UTF-8 never holds an ASCII byte inside a character, so any ASCII separator
// is safe.)
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::text {

// Cuts `text` at each `separator` and appends the pieces to `list` in order. An
// empty piece (two separators in a row, a leading separator) is appended only
// when `keep_empty` is set; a trailing separator adds no empty piece at the
// end. "a,,b," gives a, b (or a, "", b with keep_empty). An empty text adds
// nothing.
void SplitStr(std::string_view text, char separator,
              std::vector<std::string>& list, bool keep_empty);

// The same, into a new list.
std::vector<std::string> SplitStr(std::string_view text, char separator,
                                  bool keep_empty = false);

}  // namespace platform::text
