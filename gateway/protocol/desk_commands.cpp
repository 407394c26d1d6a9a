/*
 * Opens a desk through the back-end's KT command, in the same two calls as the other relayed
 * commands. The first call checks the guest, male and female counts and gets an order key, then
 * writes a header line, a head line, an extra line and, when zzld is given, a text line. Any
 * refused count or a missing key ends it with request.FReplyData instead. The second call checks
 * the answer, clears every desk's cached state and echoes the desk, guests and waiter. Building
 * needs the engine's request lock.
 */
#include "gateway/protocol/desk_commands.h"

#include <string>
#include <string_view>

#include "gate/gate_answer.h"
#include "gate/gate_line_builder.h"
#include "gate/gate_line_reader.h"
#include "gateway/data/mobile_mgr.h"
#include "gateway/data/xml_nodes.h"
#include "gateway/data/zuot_list.h"
#include "gateway/protocol/command_lines.h"
#include "gateway/protocol/gate_numbers.h"
#include "gateway/protocol/order_key.h"

namespace gateway::protocol {
namespace {

using gateway::data::AddXmlChild;
using gateway::data::GetXmlChildNode;
using gateway::data::GetXmlChildText;
using gateway::data::GetXmlChildValue;

struct OpenFields {
  std::string desk, guests, waiter;
};

// The desk as the back-end gets it: trimmed, then cut to the width of its
// gate column, so the reply names the desk that was really opened.
std::string GateDesk(std::string_view desk) {
  // Leading blanks and control bytes (any byte up to ' ') are dropped before the desk is placed in
  // the column.
  while (!desk.empty() && static_cast<unsigned char>(desk.front()) <= ' ')
    desk.remove_prefix(1);
  // Builds a KT head line with just the desk and reads it back, so the text returned is exactly
  // what the desk column can hold.
  const gate::GateLineReader line(
      "KT", gate::LineKind::kHead,
      gate::GateLineBuilder("KT", gate::LineKind::kHead)
          .Set("desk", desk)
          .Build());
  return line.ReadText("desk");
}

// Desk, guests and waiter are the three children of the data's second child.
OpenFields ReadOpenFields(pugi::xml_node request_data) {
  // The second child of the data holds the desk, guest count and waiter as its first three
  // children.
  const pugi::xml_node desk = GetXmlChildNode(request_data, 2);
  return {GateDesk(GetXmlChildText(desk, 1)), GetXmlChildText(desk, 2),
          GetXmlChildText(desk, 3)};
}

pugi::xml_node BuildRequest(TPDAClient& engine, PdaRequest& request,
                            pugi::xml_node request_data)
    QV_REQUIRES(engine.request_lock()) {
  const OpenFields open = ReadOpenFields(request_data);
  // With no waiter given, the device login of the handheld's UID is used as the inputer.
  const std::string inputer = open.waiter.empty()
                                  ? engine.devices().GetDevLogin(request.FUid)
                                  : open.waiter;
  const std::string zzld = GetXmlChildValue(request_data, "zzld");
  request.FExpectedGateCode = "KT";
  const std::string male = GetXmlChildValue(request_data, "male");
  const std::string female = GetXmlChildValue(request_data, "female");
  LineNumbers numbers("KT", gate::LineKind::kHead);
  // Guests are required and must fall in the guest range; males and females may be absent. Every
  // refusal is kept by numbers, and the checks run before the order key is taken.
  const std::string guests =
      numbers.Take("guests", open.guests, NumberRange::kGuests,
                   Presence::kRequired, NumberRefusal("人数", open.guests));
  const std::string males =
      numbers.Take("male", male, NumberRange::kCount, Presence::kOptional,
                   NumberRefusal("男宾人数", male));
  const std::string females =
      numbers.Take("female", female, NumberRange::kCount, Presence::kOptional,
                   NumberRefusal("女宾人数", female));
  if (numbers.refusal()) {
    // The refusal is written to request.FReplyData, since reply_data is null on this call, and is
    // prefixed with the cut desk.
    return request.AddErrorReply(request.FReplyData,
                                 open.desk + " " + *numbers.refusal());
  }
  const std::optional<std::string> key =
      KeyOfRequest(engine, request, request_data, "KT", gate::LineKind::kHead);
  // Without a key no gate lines are set, and request.FReplyData is returned as the answer.
  if (!key) return request.FReplyData;
  request.FGateRequest = {
      GateHeaderLine(request, "KT"),
      gate::GateLineBuilder("KT", gate::LineKind::kHead)
          .Set("desk", open.desk)
          .Set("guests", guests)
          .Set("inputer", inputer)
          .Set("uid", request.FUid)
          .Set("male", males)
          .Set("female", females)
          .Set("seat", GetXmlChildValue(request_data, "seat"))
          .Set("order_key", *key)
          .Build(),
      gate::GateLineBuilder("KT", gate::LineKind::kExtra)
          .Set("waiter", GetXmlChildValue(request_data, "param3"))
          .Set("param4", GetXmlChildValue(request_data, "param4"))
          .Set("lx", GetXmlChildValue(request_data, "lx"))
          .Build(),
  };
  // The text line is added only when zzld has content, so an open without it is three lines.
  if (!zzld.empty()) {
    request.FGateRequest.push_back(
        gate::GateLineBuilder("KT", gate::LineKind::kText)
            .Set("text", zzld)
            .Build());
  }
  request.FSummary = "开台" + open.desk;
  return {};
}

pugi::xml_node BuildReply(PdaRequest& request, pugi::xml_node request_data,
                          pugi::xml_node reply_data) {
  request.FSummary = JoinedAnswer(request);
  if (!gate::IsSuccessAnswer(gate::SuccessRule::kLine2SuccessOrNormal, "KT",
                             request.FGateReply)) {
    const std::string message = request.FSummary;
    return request.AddErrorReply(reply_data, message);
  }
  // The next desk-state query rebuilds every desk's state.
  gateway::data::GetZuotList().ClearStates();
  // Read again from the request. The desk is the cut column text, while guests and waiter are sent
  // back as the handheld gave them.
  const OpenFields open = ReadOpenFields(request_data);
  AddXmlChild(reply_data, "consumeid", open.desk);
  AddXmlChild(reply_data, "deskid", open.desk);
  AddXmlChild(reply_data, "rens", open.guests);
  AddXmlChild(reply_data, "waiterid", open.waiter);
  return reply_data;
}

}  // namespace

pugi::xml_node AnswerOpenDesk(TPDAClient& engine, PdaRequest& request,
                              pugi::xml_node request_data,
                              pugi::xml_node reply_data) {
  return reply_data ? BuildReply(request, request_data, reply_data)
                    : BuildRequest(engine, request, request_data);
}

}  // namespace gateway::protocol
