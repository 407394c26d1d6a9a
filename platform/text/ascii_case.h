// ASCII letter case: folding and comparing with only the letters A-Z and a-z
// folded. The byte-wise forms suit UTF-8 (no byte of a multibyte character is
// a letter); GBK text, whose trail bytes may look like letters, takes the
// forms that end in Gbk. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/text/gbk_text.h"

namespace platform::text {

constexpr char ToLowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char ToUpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// `text` with every ASCII letter made lower (upper) case, byte by byte.
std::string ToLowerAscii(std::string_view text);
std::string ToUpperAscii(std::string_view text);

// True when `a` and `b` are equal but for the case of ASCII letters, compared
// byte by byte.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);
// True when `text` begins (ends) with `part`, ASCII case ignored.
bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view part);
bool EndsWithIgnoringAsciiCase(std::string_view text, std::string_view part);

// `text` with the single-byte letters a-z made upper case; both bytes of a
// double-byte character (gbk_char.h) stay as they are.
GbkText UpperCaseGbk(const GbkText& text);

// True when the GBK texts `a` and `b` are equal but for the case of their
// single-byte ASCII letters; double-byte characters must match exactly.
bool EqualsIgnoringAsciiCaseGbk(std::string_view a, std::string_view b);

}  // namespace platform::text
