// Helpers the handheld command handlers share to read the back-end's answer
// and build the handheld's reply: the error reply of a refusal, columns of a
// reply line, the ticket text, and saving the current device. Texts are
// UTF-8; answer lines GBK. Under the request lock.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "gateway/data/base_table.h"
#include "gateway/data/mobile_mgr.h"
#include "gateway/protocol/pda_client.h"
#include "platform/core/error.h"

namespace gateway::protocol {

// The error reply for an answer that is no success: `text`, or the code and
// "失败" when it is empty, so the handheld never shows an empty message.
inline pugi::xml_node RefuseAnswer(PdaRequest& request,
                                   pugi::xml_node reply_data,
                                   std::string_view text) {
  return request.AddErrorReply(
      reply_data,
      text.empty() ? request.FExpectedGateCode + " 失败" : std::string(text));
}

// Columns `first`..`last` (1-based bytes) of reply line `index` (0-based),
// trimmed, as UTF-8; empty beyond the answer or the line.
inline std::string ReplyField(const PdaRequest& request, std::size_t index,
                              std::size_t first, std::size_t last) {
  if (index >= request.FGateReply.size()) return {};
  return gateway::data::TableField(request.FGateReply[index], first, last);
}

// Reply lines 3 to the last (GBK), each followed by CR LF.
inline std::string TicketAfterLines(const PdaRequest& request) {
  std::string ticket;
  for (std::size_t i = 2; i < request.FGateReply.size(); ++i) {
    ticket += request.FGateReply[i].bytes() + "\r\n";
  }
  return ticket;
}

// Writes the current device's registry entry after a success (nothing when
// its request recorded it already). The back-end has done its part by then,
// so a file that cannot be written only goes to the log summary.
inline void SaveCurrentDevice(TPDAClient& engine, PdaRequest& request)
    QV_REQUIRES(engine.request_lock()) {
  if (engine.devices().CurIndex() < 0) return;
  try {
    engine.devices().SaveCurrent();
  } catch (const platform::core::IoError& error) {
    request.FSummary += std::string(" ") + error.what();
  }
}

}  // namespace gateway::protocol
