/*
 * Cuts a gate file's bytes into lines at CR LF, LF or a lone CR, and joins lines back with CR LF
 * after each one.
 */
#include "gate/gate_lines.h"

#include <string>

namespace gate {

using platform::text::GbkText;

GateLines SplitGateLines(std::string_view bytes) {
  GateLines lines;
  std::size_t start = 0;
  // The loop ends once start passes the last byte, so a final line end adds no empty line.
  while (start < bytes.size()) {
    std::size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back(GbkText::FromBytes(bytes.substr(start)));
      break;
    }
    lines.push_back(GbkText::FromBytes(bytes.substr(start, end - start)));
    // Only CR followed by LF is merged into one line end; LF then CR gives an empty line between.
    if (bytes[end] == '\r' && end + 1 < bytes.size() &&
        bytes[end + 1] == '\n') {
      ++end;
    }
    start = end + 1;
  }
  return lines;
}

GbkText JoinGateLines(const GateLines& lines) {
  std::string bytes;
  for (const GbkText& line : lines) {
    bytes += line.bytes();
    bytes += "\r\n";
  }
  return GbkText(std::move(bytes));
}

}  // namespace gate
