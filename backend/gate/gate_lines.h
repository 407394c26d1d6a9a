// The reads of line 1 that every gate command shares, on the gate lines of
// the request TXT\T1.TXT (gate/gate_lines.h). Columns are 1-based and count
// bytes. Pure functions; any thread.
#pragma once

#include <string_view>

#include "gate/gate_lines.h"
#include "platform/text/gbk_text.h"

namespace backend {

using gate::GateLines;

// The command code: columns 1-4 of line 1 with blanks and control bytes
// trimmed (a double-byte character crossing column 4 is left out). Throws
// platform::core::FormatError when there is no line 1.
platform::text::GbkText GateCode(const GateLines& lines);

// The header: line 1 in upper case (double-byte characters as they are).
// Throws FormatError when there is no line 1.
platform::text::GbkText GateHeader(const GateLines& lines);

// True when `code` (a GateCode) equals `want` (upper-case ASCII) without
// regard to case.
bool SameGateCode(const platform::text::GbkText& code, std::string_view want);

}  // namespace backend
