#include "gate/gate_request.h"

#include <stdexcept>
#include <utility>

#include "platform/text/control_bytes.h"
#include "platform/text/cp936.h"
#include "platform/text/trim.h"

namespace gate {
namespace {

using platform::text::GbkText;
using platform::text::TrimSpaceAndControls;

// Every byte at or below 0x20 counts as a blank; GBK lead bytes are above it when taken as
// unsigned.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

void CheckCode(std::string_view code) {
  // Accepts only 1-4 ASCII letters: "", "D C" and "DCJZX" throw.
  bool letters = !code.empty() && code.size() <= 4;
  for (const char c : code) {
    letters = letters && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
  }
  if (!letters) {
    throw std::invalid_argument("not a gate code: " + std::string(code));
  }
}

bool IsHeaderKind(LineKind kind) {
  return kind == LineKind::kHeader || kind == LineKind::kHeaderOnlineOrder ||
         kind == LineKind::kHeaderLanguage;
}

}  // namespace

GateRequest::GateRequest(std::string_view code, const GbkText& terminal,
                         LineKind header) {
  CheckCode(code);
  if (!IsHeaderKind(header)) {
    throw std::invalid_argument("line 1 is written as a header kind, not " +
                                std::string(LineKindName(header)));
  }
  GateLineBuilder line(code, header);
  line.Set("code", code).Set("terminal", terminal);
  lines_.push_back(line.Build());
  // What the line holds, as Parse would read it.
  *this = *Parse(std::move(lines_));
}

GateRequest::GateRequest(std::string_view code, std::string_view terminal_utf8,
                         LineKind header)
    : GateRequest(code, platform::text::ToGbk(terminal_utf8), header) {}

GateRequest& GateRequest::Add(const GateLineBuilder& line) {
  lines_.push_back(line.Build());
  return *this;
}

GateRequest& GateRequest::Add(const GbkText& line) {
  // Blanking control bytes keeps a '\n' inside the line from splitting it when the lines are
  // joined.
  lines_.push_back(platform::text::BlankControlBytes(line));
  return *this;
}

std::optional<GateRequest> GateRequest::Parse(GateLines lines) {
  if (lines.empty()) return std::nullopt;
  const std::string_view first = lines.front().view();
  // The code is the first 4 bytes, trimmed, then cut at a space: "HJ  \x01 05" gives "HJ".
  std::string_view code = first.substr(0, 4);
  code = TrimSpaceAndControls(code);
  code = code.substr(0, code.find(' '));
  if (code.empty()) return std::nullopt;

  GateRequest request;
  request.code_ = std::string(code);
  // Column 5 (index 4) is skipped. For "DC   12   1 ", rest is "12   1 ", which gives terminal
  // "12" and tail "1".
  std::string_view rest =
      first.size() > 5 ? first.substr(5) : std::string_view();
  while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
  std::size_t end = 0;
  while (end < rest.size() && !IsBlank(rest[end])) ++end;
  request.terminal_ = GbkText::FromBytes(rest.substr(0, end));
  request.tail_ = GbkText::FromBytes(TrimSpaceAndControls(rest.substr(end)));
  request.lines_ = std::move(lines);
  return request;
}

GateLineReader GateRequest::Read(std::size_t number, LineKind kind) const {
  GbkText line;
  // Number 0 or a number past the last line leaves line empty, so every field reads empty instead
  // of failing.
  if (number >= 1 && number <= lines_.size()) line = lines_[number - 1];
  return GateLineReader(code_, kind, std::move(line));
}

}  // namespace gate
