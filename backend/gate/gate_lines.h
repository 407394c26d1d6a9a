// Gate lines: the request of TXT\T1.TXT and the answer of TXT\R1.TXT as a list
// of GBK lines (no line ends), and the reads of line 1 that every command
// shares. Columns are 1-based and count bytes. Pure functions; any thread.
#pragma once

#include <string_view>
#include <vector>

#include "platform/text/gbk_text.h"

namespace backend {

using GateLines = std::vector<platform::text::GbkText>;

// The lines of a gate file's bytes. CR LF, LF and CR each end a line; a last
// line end adds no empty line; an empty file has no lines.
GateLines SplitGateText(std::string_view bytes);

// The bytes of a gate file: every line followed by CR LF (no lines: empty).
std::string JoinGateLines(const GateLines& lines);

// The command code: columns 1-4 of line 1 with blanks and control bytes
// trimmed (a double-byte character crossing column 4 is left out). Throws
// platform::core::FormatError when there is no line 1.
platform::text::GbkText GateCode(const GateLines& lines);

// The header: line 1 in upper case. Throws FormatError when there is no line 1.
platform::text::GbkText GateHeader(const GateLines& lines);

// `text` with the letters a-z made upper case; the bytes of double-byte GBK
// characters are left as they are (a trail byte may look like a letter).
platform::text::GbkText UpperCaseGbk(const platform::text::GbkText& text);

// `text` with blanks and control bytes removed at both ends.
platform::text::GbkText TrimGbk(const platform::text::GbkText& text);

// True when `code` (a GateCode) equals `want` (upper-case ASCII) without
// regard to case.
bool SameGateCode(const platform::text::GbkText& code, std::string_view want);

}  // namespace backend
