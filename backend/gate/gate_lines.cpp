#include "backend/gate/gate_lines.h"

#include "platform/core/error.h"
#include "platform/text/ascii_case.h"
#include "platform/text/fixed_width.h"
#include "platform/text/trim.h"

namespace backend {

using platform::text::GbkText;
using platform::text::UpperCaseGbk;

namespace {

const GbkText& FirstLine(const GateLines& lines) {
  // Both readers go through this check, so an empty request throws FormatError from either one.
  if (lines.empty()) {
    throw platform::core::FormatError("T1.TXT 没有内容");
  }
  return lines.front();
}

}  // namespace

GbkText GateCode(const GateLines& lines) {
  return platform::text::TrimSpaceAndControls(
      platform::text::CopyGbk(FirstLine(lines), 1, 4));
}

GbkText GateHeader(const GateLines& lines) {
  return UpperCaseGbk(FirstLine(lines));
}

bool SameGateCode(const GbkText& code, std::string_view want) {
  return UpperCaseGbk(code).view() == want;
}

}  // namespace backend
