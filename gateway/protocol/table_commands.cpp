/*
 * Each handler runs in two passes for one handheld command. With a null reply_data it builds the
 * request: it records a log summary in request.FSummary, sets FExpectedGateCode and fills
 * FGateRequest with a header line and the command's lines, then returns a null node, which the
 * tests show as not answered locally. With reply_data set, after the back-end's answer is in
 * FGateReply, it checks that answer and either fills reply_data or makes an error reply from the
 * summary. The keyed commands fetch an order key first and stop early without one.
 */
#include "gateway/protocol/table_commands.h"

#include <string>
#include <string_view>

#include "gate/gate_answer.h"
#include "gate/gate_line_builder.h"
#include "gateway/data/xml_nodes.h"
#include "gateway/protocol/command_lines.h"
#include "gateway/protocol/order_key.h"
#include "platform/text/trim.h"

namespace gateway::protocol {
namespace {

using gate::GateLineBuilder;
using gate::LineKind;
using gateway::data::AddXmlChild;
using gateway::data::GetXmlChildText;
using gateway::data::GetXmlChildValue;

// A desk as the back-end gets it: without surrounding blanks or control
// bytes.
std::string Desk(pugi::xml_node request_data, int child) {
  // Only the gate line gets the trimmed desk; the summaries read the raw child text, so " A001 "
  // is sent as "A001" but logged as "[ A001 ]".
  return std::string(platform::text::TrimSpaceAndControls(
      GetXmlChildText(request_data, child)));
}

// Success depends on the command's expected code. In the tests "换台完成" fails for HT but "清台完成"
// passes for TKT, and a TKT echo line containing 成功 passes on its own.
bool Succeeded(const PdaRequest& request) {
  return gate::IsSuccessAnswer(request.FExpectedGateCode, request.FGateReply);
}

// The error reply carrying the log summary as it stands.
pugi::xml_node RefuseWithSummary(PdaRequest& request,
                                 pugi::xml_node reply_data) {
  // The error's describe text is the whole summary as the reply pass left it. For cleardesk
  // answered with "A001" it reads " 清台, 操作员[0001], 桌台[A001]A001".
  const std::string message = request.FSummary;
  return request.AddErrorReply(reply_data, message);
}

}  // namespace

pugi::xml_node AnswerChangeDesk(TPDAClient& engine, PdaRequest& request,
                                pugi::xml_node request_data,
                                pugi::xml_node reply_data) {
  if (reply_data) {
    // The summary is replaced by the answer here, so a refusal's describe is just the back-end's
    // text, e.g. "HT此功能未启用.".
    request.FSummary = JoinedAnswer(request);
    if (!Succeeded(request)) return RefuseWithSummary(request, reply_data);
    // Child 1 is the operator; the handheld gets it back as waiterid.
    AddXmlChild(reply_data, "waiterid", GetXmlChildText(request_data, 1));
    AddXmlChild(reply_data, "msg", "完成换台！");
    return reply_data;
  }
  const std::string desk = Desk(request_data, 2);
  const std::string new_desk = Desk(request_data, 4);
  // This is built from the untrimmed children, unlike desk and new_desk above.
  request.FSummary = " 换台, 桌台[" + GetXmlChildText(request_data, 2) + "]" +
                     " , 换到[" + GetXmlChildText(request_data, 4) + "]";
  // This is set before the key lookup so the reply pass can check the answer against "HT".
  request.FExpectedGateCode = "HT";
  const std::optional<std::string> key =
      KeyOfRequest(engine, request, request_data, "HT", LineKind::kHead);
  // With no order key, the handler returns whatever request.FReplyData holds instead of a null
  // node, and FGateRequest stays unset.
  if (!key) return request.FReplyData;
  // The tests show each desk padded to 8 columns, so "A001" and "B0012345" give "A001    B0012345"
  // before the uid and key.
  request.FGateRequest = {GateHeaderLine(request, "HT"),
                          GateLineBuilder("HT", LineKind::kHead)
                              .Set("desk", desk)
                              .Set("new_desk", new_desk)
                              .Set("uid", request.FUid)
                              .Set("order_key", *key)
                              .Build()};
  // A null node in request mode means the back-end must answer; the reply pass comes later through
  // the engine.
  return {};
}

pugi::xml_node AnswerDeskUnion(TPDAClient& engine, PdaRequest& request,
                               pugi::xml_node request_data,
                               pugi::xml_node reply_data) {
  if (reply_data) {
    // As for changedesk, the answer replaces the summary. On success only waiterid is added, with
    // no message.
    request.FSummary = JoinedAnswer(request);
    if (!Succeeded(request)) return RefuseWithSummary(request, reply_data);
    AddXmlChild(reply_data, "waiterid", GetXmlChildText(request_data, 1));
    return reply_data;
  }
  // Child 6 (else child 5) is merged into child 4, whose bill stays.
  std::string merged = Desk(request_data, 6);
  if (merged.empty()) merged = Desk(request_data, 5);
  // Child 4, the desk that keeps its bill, is logged as the number, together with the operator.
  request.FSummary = " 并桌, 编号[" + GetXmlChildText(request_data, 4) + "]" +
                     " , 操作员[" + GetXmlChildText(request_data, 1) + "]";
  request.FExpectedGateCode = "BT";
  // The key is looked up with code "BT", after FExpectedGateCode is already set for the reply
  // pass.
  const std::optional<std::string> key =
      KeyOfRequest(engine, request, request_data, "BT", LineKind::kHead);
  if (!key) return request.FReplyData;
  request.FGateRequest = {GateHeaderLine(request, "BT"),
                          GateLineBuilder("BT", LineKind::kHead)
                              .Set("desk", merged)
                              .Set("into_desk", Desk(request_data, 4))
                              .Set("uid", request.FUid)
                              .Set("order_key", *key)
                              .Build()};
  return {};
}

pugi::xml_node AnswerSetDeskPeoples(TPDAClient& engine, PdaRequest& request,
                                    pugi::xml_node request_data,
                                    pugi::xml_node reply_data) {
  if (reply_data) {
    // Unlike the other commands, the summary is left alone on success until ", 成功" is appended.
    if (!Succeeded(request)) {
      // The answer is appended to the request summary. For a long summary the tests show the
      // describe as summary plus answer, with a blank inserted after 40 bytes.
      request.FSummary += JoinedAnswer(request);
      return RefuseWithSummary(request, reply_data);
    }
    AddXmlChild(reply_data, "waiterid", GetXmlChildText(request_data, 1));
    // Child 3 (the consumption id) is echoed back as xiaofid.
    AddXmlChild(reply_data, "xiaofid", GetXmlChildText(request_data, 3));
    request.FSummary += ", 成功";
    return reply_data;
  }
  // Child 5 holds the guest count, child 3 the consumption id and child 2 the desk.
  request.FSummary = " 修改人数, 消费[" + GetXmlChildText(request_data, 3) +
                     "]" + ", 操作员[" + GetXmlChildText(request_data, 1) +
                     "]" + ", 桌台[" + GetXmlChildText(request_data, 2) + "]" +
                     ", 人数：" + GetXmlChildText(request_data, 5);
  request.FExpectedGateCode = "XGTT";
  const std::optional<std::string> key =
      KeyOfRequest(engine, request, request_data, "XGTT", LineKind::kHead);
  if (!key) return request.FReplyData;
  // This is the only command with three gate lines. The third carries param4 as free text and is
  // an empty line when param4 is missing.
  request.FGateRequest = {
      GateHeaderLine(request, "XGTT"),
      GateLineBuilder("XGTT", LineKind::kHead)
          .Set("desk", Desk(request_data, 2))
          .Set("guests", GetXmlChildText(request_data, 5))
          .Set("waiter", GetXmlChildValue(request_data, "param3"))
          .Set("uid", request.FUid)
          .Set("order_key", *key)
          .Build(),
      GateLineBuilder("XGTT", LineKind::kText)
          .Set("text", GetXmlChildValue(request_data, "param4"))
          .Build()};
  return {};
}

pugi::xml_node AnswerClearDesk(TPDAClient& /*engine*/, PdaRequest& request,
                               pugi::xml_node request_data,
                               pugi::xml_node reply_data) {
  if (reply_data) {
    // The answer is appended to the summary before the check, so a refusal shows both.
    request.FSummary += JoinedAnswer(request);
    if (!Succeeded(request)) return RefuseWithSummary(request, reply_data);
    AddXmlChild(reply_data, "waiterid", GetXmlChildText(request_data, 1));
    AddXmlChild(reply_data, "deskid", GetXmlChildText(request_data, 2));
    return reply_data;
  }
  request.FSummary = " 清台, 操作员[" + GetXmlChildText(request_data, 1) + "]" +
                     ", 桌台[" + GetXmlChildText(request_data, 2) + "]";
  // Cleardesk needs no order key and no uid; the head line holds only the trimmed desk.
  request.FExpectedGateCode = "TKT";
  request.FGateRequest = {GateHeaderLine(request, "TKT"),
                          GateLineBuilder("TKT", LineKind::kHead)
                              .Set("desk", Desk(request_data, 2))
                              .Build()};
  return {};
}

pugi::xml_node AnswerDivide(TPDAClient& /*engine*/, PdaRequest& /*request*/,
                            pugi::xml_node /*request_data*/,
                            pugi::xml_node reply_data) {
  // Returns reply_data untouched in both passes and sets no gate lines. The tests show divide
  // answered locally with an empty data element and no failure flag.
  return reply_data;
}

}  // namespace gateway::protocol
