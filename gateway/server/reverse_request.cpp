/*
 * Answers the partner program's T20.TXT. A "DXX" request queues a handheld notice and is answered
 * with its first line plus "1". Other codes come back unchanged, and fewer than two lines get one
 * refusal line. ServeReverseRequest loads, answers and saves.
 */
#include "gateway/server/reverse_request.h"

#include "gateway/data/mobile_mgr.h"
#include "gateway/protocol/pad_messages.h"
#include "platform/core/error.h"
#include "platform/text/cp936.h"
#include "platform/text/trim.h"

namespace gateway::server {
using platform::text::GbkText;
using platform::text::TrimSpaceAndControls;

GateLines QueuePadMessage(const GateLines& lines,
                          gateway::protocol::PadMessages& notices) {
  const std::string key =
      lines.size() >= 2
          ? std::string(TrimSpaceAndControls(lines[1].view().substr(0, 8)))
          : "";
  std::string text;
  for (std::size_t i = 2; i < lines.size(); ++i) {
    // Trimming after each join drops blank lines: " a ", "   ", "b" give "a", then still "a", then
    // "a\r\nb".
    text = std::string(TrimSpaceAndControls(text + "\r\n" + lines[i].bytes()));
  }
  if (!key.empty() && !text.empty()) {
    notices.Append(platform::text::FromGbk(GbkText(key)),
                   gateway::data::TMobileMgr::MimeEncode(GbkText(text)));
  }
  GateLines answer;
  // The answer is the same whether or not a notice was queued.
  if (!lines.empty()) answer.push_back(lines.front());
  answer.emplace_back("1");
  return answer;
}

GateLines AnswerReverseRequest(const GateLines& lines,
                               gateway::protocol::PadMessages& notices) {
  if (lines.size() < 2) {
    return {platform::text::ToGbk("T20.TXT 文件内容无法识别！")};
  }
  // Only the first 4 bytes are compared, so "DXX 0028" counts as DXX.
  if (TrimSpaceAndControls(lines.front().view().substr(0, 4)) == "DXX") {
    return QueuePadMessage(lines, notices);
  }
  return lines;
}

bool ServeReverseRequest(gateway::protocol::PadMessages& notices) {
  GateLines request;
  try {
    request = LoadGateLines(GateFile(gate::kReverseRequestFile));
  } catch (const platform::core::IoError&) {
    return false;
  }
  SaveGateLines(GateFile(gate::kReverseAnswerFile),
                AnswerReverseRequest(request, notices));
  return true;
}

}  // namespace gateway::server
