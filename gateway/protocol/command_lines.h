// Small helpers shared by the handheld command handlers: the first gate line,
// the joined answer and the answer's lines as UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "gate/gate_line_builder.h"
#include "gateway/protocol/pda_client.h"
#include "platform/text/cp936.h"

namespace gateway::protocol {

// Line 1 of every gate request: the code padded to 5, the display name.
inline platform::text::GbkText GateHeaderLine(const PdaRequest& request,
                                              std::string_view code) {
  return gate::GateLineBuilder(code, gate::LineKind::kHeader)
      .Set("code", code)
      .Set("terminal", request.FDevName)
      .Build();
}

// Reply line `index` (0-based) as UTF-8; empty when the answer is shorter.
inline std::string AnswerLine(const PdaRequest& request, std::size_t index) {
  return index < request.FGateReply.size()
             ? platform::text::FromGbk(request.FGateReply[index])
             : std::string();
}

// Reply lines 2 to the last joined without separator, as UTF-8.
inline std::string JoinedAnswer(const PdaRequest& request) {
  std::string joined;
  for (std::size_t i = 1; i < request.FGateReply.size(); ++i) {
    joined += platform::text::FromGbk(request.FGateReply[i]);
  }
  return joined;
}

// "ZMT" and the last 7 characters of the uid (the whole uid when shorter).
inline std::string DeviceIdOfUid(std::string_view uid) {
  return "ZMT" + std::string(uid.size() > 7 ? uid.substr(uid.size() - 7) : uid);
}

}  // namespace gateway::protocol
