#include "backend/gate/gate_lines.h"

#include <string>

#include "platform/core/error.h"
#include "platform/text/fixed_width.h"
#include "platform/text/gbk_char.h"

namespace backend {

using platform::text::GbkText;

GateLines SplitGateText(std::string_view bytes) {
  GateLines lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back(GbkText::FromBytes(bytes.substr(start)));
      break;
    }
    lines.push_back(GbkText::FromBytes(bytes.substr(start, end - start)));
    if (bytes[end] == '\r' && end + 1 < bytes.size() &&
        bytes[end + 1] == '\n') {
      ++end;
    }
    start = end + 1;
  }
  return lines;
}

std::string JoinGateLines(const GateLines& lines) {
  std::string bytes;
  for (const GbkText& line : lines) {
    bytes += line.bytes();
    bytes += "\r\n";
  }
  return bytes;
}

namespace {

const GbkText& FirstLine(const GateLines& lines) {
  if (lines.empty()) {
    throw platform::core::FormatError("T1.TXT 没有内容");
  }
  return lines.front();
}

bool IsTrimmed(unsigned char byte) { return byte <= ' '; }

}  // namespace

GbkText TrimGbk(const GbkText& text) {
  std::string_view bytes = text.view();
  while (!bytes.empty() && IsTrimmed(bytes.front())) bytes.remove_prefix(1);
  while (!bytes.empty() && IsTrimmed(bytes.back())) bytes.remove_suffix(1);
  return GbkText::FromBytes(bytes);
}

GbkText GateCode(const GateLines& lines) {
  return TrimGbk(platform::text::CopyGbk(FirstLine(lines), 1, 4));
}

GbkText GateHeader(const GateLines& lines) {
  return UpperCaseGbk(FirstLine(lines));
}

GbkText UpperCaseGbk(const GbkText& text) {
  std::string bytes = text.bytes();
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t length = platform::text::GbkCharLength(bytes, pos);
    if (length == 1 && bytes[pos] >= 'a' && bytes[pos] <= 'z') {
      bytes[pos] = static_cast<char>(bytes[pos] - 'a' + 'A');
    }
    pos += length;
  }
  return GbkText(std::move(bytes));
}

bool SameGateCode(const GbkText& code, std::string_view want) {
  return UpperCaseGbk(code).view() == want;
}

}  // namespace backend
