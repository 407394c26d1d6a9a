// GateLines: a gate file (T1.TXT, R1.TXT, T20.TXT, R20.TXT) as its GBK lines
// without line ends, and the cut and join of a file's bytes into lines. Pure
// functions; any thread.
#pragma once

#include <string_view>
#include <vector>

#include "platform/text/gbk_text.h"

namespace gate {

using GateLines = std::vector<platform::text::GbkText>;

// The lines of a gate file's bytes. CR LF, LF and CR each end a line (LF CR is
// two line ends); a last line end adds no empty line; an empty file has no
// lines.
GateLines SplitGateLines(std::string_view bytes);

// The bytes of a gate file: every line followed by CR LF (no lines: empty).
platform::text::GbkText JoinGateLines(const GateLines& lines);

}  // namespace gate
