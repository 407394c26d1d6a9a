// The encoding of a text file that people edit on the server: GBK, as the
// system's programs have always written it, or UTF-8 (what nano and vi write
// on Linux), with or without a byte-order mark. Decided once for the whole
// file, never line by line. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform::text {

enum class FileEncoding {
  kGbk,          // code page 936
  kUtf8,         // UTF-8 without a mark
  kUtf8WithBom,  // UTF-8 after the mark EF BB BF
};

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The encoding of a file of `bytes` (all of it, the mark included):
//  - it begins with the mark EF BB BF: UTF-8 with the mark, whatever follows;
//  - it is not well-formed UTF-8: GBK (Chinese text in GBK almost never is);
//  - it holds a character of three or four UTF-8 bytes (U+0800 and up, which
//    takes in every Chinese character and full-width sign): UTF-8;
//  - its only non-ASCII characters are of two bytes: UTF-8 when each of them
//    lies in U+00A0-U+00FF (signs and accented letters: ¥ ° × é), else GBK.
//    Such a file is plainly GBK: a GBK pair with a lead byte C4-DF and a
//    trail byte A1-BF ("一" is D2 BB) reads in UTF-8 as a Greek, Cyrillic or
//    Arabic letter (and one with a trail byte 80-9F as a control
//    character), which the settings of a restaurant here do not hold; the
//    few GBK pairs that read as U+00A0-U+00FF (C2 or C3 before A0-BF, such
//    as "毛" C3 AB) are taken for UTF-8 when they are all a file holds;
//  - ASCII only (or empty): GBK. Nothing tells the two apart, so a value
//    written into it later is written as into a new file.
FileEncoding DetectFileEncoding(std::string_view bytes);

// The UTF-8 text of `bytes` (without the mark) read in `encoding`. A byte that
// starts no character of that encoding becomes '?'.
std::string DecodeFileText(std::string_view bytes, FileEncoding encoding);

// The UTF-8 `text` as bytes of `encoding` (without the mark). An ill-formed
// UTF-8 byte, and in GBK a character GBK lacks, becomes '?'.
std::string EncodeFileText(std::string_view text, FileEncoding encoding);

}  // namespace platform::text
