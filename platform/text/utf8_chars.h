// Well-formed UTF-8: the length of one character (no overlong forms, no
// surrogates, nothing above U+10FFFF), whether a whole text is well formed,
// and the text with every ill-formed byte replaced. Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::text {

// Length in bytes (1-4) of the well-formed character that starts at byte
// `pos` of `text`; 0 when the byte there starts none (or `pos` is at or
// beyond the end).
std::size_t Utf8CharLength(std::string_view text, std::size_t pos);

// The code point of the well-formed character of `length` bytes (as
// Utf8CharLength gives it) at byte `pos` of `text`.
char32_t Utf8CodePoint(std::string_view text, std::size_t pos,
                       std::size_t length);

// True when all of `text` is well-formed UTF-8 (the empty text is).
bool IsWellFormedUtf8(std::string_view text);

// `text` with every byte that starts no well-formed character replaced by
// one '?', as the code-page conversions do.
std::string ReplaceIllFormedUtf8(std::string_view text);

// True when `text` says nothing a person can read: it is empty or holds only
// blanks of any width (the Unicode spaces: tab, line ends, U+00A0, U+2000 to
// U+200A, U+3000 the full-width blank an input method types ...), the
// zero-width marks (U+200B to U+200D, U+2060, U+FEFF) and control
// characters (C0, DEL, C1). A byte that starts no well-formed character is
// something, so a GBK text is never taken for empty.
bool HoldsNothingToRead(std::string_view text);

}  // namespace platform::text
