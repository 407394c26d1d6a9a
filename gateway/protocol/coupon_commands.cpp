/*
 * Answers three handheld commands. co_check and co_cut turn request children into key/value pairs,
 * have CloudPayParams build the parameter string, call the cloud-pay library with settings read
 * from the ini file, parse its JSON answer and write a coupon element with attributes into the
 * reply. hexiao works in two calls on the same request: first, with a null reply node, it fills
 * FGateRequest with three GBK lines and returns a null node; then, with a reply node, it reads the
 * gate's lines from FGateReply. All three build FSummary as they go, and Refuse keeps it intact
 * through an error reply.
 */
#include "gateway/protocol/coupon_commands.h"

#include <optional>
#include <string>

#include "gate/gate_answer.h"
#include "gate/gate_line_builder.h"
#include "gateway/data/app_dir.h"
#include "gateway/data/xml_nodes.h"
#include "gateway/pay/cloud_pay.h"
#include "gateway/pay/pay_json.h"
#include "gateway/pay/pay_settings.h"
#include "gateway/protocol/command_lines.h"
#include "platform/text/trim.h"

namespace gateway::protocol {
namespace {

using gate::GateLineBuilder;
using gate::LineKind;
using gateway::data::AddXmlChild;
using gateway::data::GetXmlChildText;
using gateway::data::GetXmlChildValue;
using gateway::pay::MemberText;

// Shown to the handheld when the library cannot be asked or, for co_check, when its answer cannot
// be read.
constexpr char kCheckFailed[] = "查询失败！";
constexpr char kCutFailed[] = "核销失败！";

// The library's answer to `method`; empty when a value would add a
// parameter of its own, so the command answers with its error reply.
std::string CallCoupons(std::string_view method,
                        const gateway::pay::CloudPayPairs& pairs) {
  // A value containing a separator of its own yields nullopt; for example co "C1&bn=9" or op "a=b"
  // makes the command refuse without calling the library at all.
  const std::optional<std::string> params = gateway::pay::CloudPayParams(pairs);
  if (!params) return "";
  // The pay settings are read again from the ini file on each call.
  return gateway::pay::CallCloudPay(
      gateway::pay::ReadPaySettings(gateway::data::IniFilePath()), method,
      *params);
}

// A missing member gives an empty string; a number comes back as its digits, so cash 10 becomes
// "10".
std::string Member(const nlohmann::json& object, std::string_view name) {
  return MemberText(object, name).value_or("");
}

// The error reply with `message`, the log summary kept with `log_tail`.
pugi::xml_node Refuse(PdaRequest& request, pugi::xml_node reply_data,
                      std::string_view message, std::string_view log_tail) {
  // The summary is taken before AddErrorReply and written back after it, so the log keeps the text
  // built so far plus log_tail, whatever the error reply does to FSummary.
  const std::string summary = request.FSummary + std::string(log_tail);
  request.AddErrorReply(reply_data, message);
  request.FSummary = summary;
  return reply_data;
}

}  // namespace

pugi::xml_node AnswerCoCheck(TPDAClient& /*engine*/, PdaRequest& request,
                             pugi::xml_node request_data,
                             pugi::xml_node reply_data) {
  // Children are counted from 1: in <w/><desk>A01</desk><co>…, child 1 is the waiter and child 2
  // the desk A01.
  request.FSummary =
      "查询消费券, 桌台[" + GetXmlChildText(request_data, 2) + "]";
  const std::string answer = CallCoupons(
      "co_check", {{"no", GetXmlChildValue(request_data, "co")},
                   {"type", GetXmlChildValue(request_data, "type")}});
  // An empty answer covers both a refused parameter and a library with nothing to say; the summary
  // gets no tail then.
  if (answer.empty()) return Refuse(request, reply_data, kCheckFailed, "");
  pugi::xml_node coupon = AddXmlChild(reply_data, "coupon", "");
  const std::optional<nlohmann::json> reply =
      gateway::pay::ParseJsonObject(answer);
  // Unparsable text or an object without status: the raw answer goes into the log, e.g. "查询消费券,
  // 桌台[A01]not json".
  if (!reply || !reply->contains("status")) {
    return Refuse(request, reply_data, kCheckFailed, answer);
  }
  // Any status other than 1 shows the library's info to the handheld and logs the same text, e.g.
  // status 0 with info "已过期".
  if (gateway::pay::MemberInt(*reply, "status") != 1) {
    const std::string info = Member(*reply, "info");
    return Refuse(request, reply_data, info, info);
  }
  // The coupon's number comes from cono; the other attributes follow in this fixed order, each
  // empty when the answer lacks it.
  coupon.append_attribute("no") = Member(*reply, "cono").c_str();
  for (const char* name :
       {"name", "vdate", "cash", "time", "store", "requireamt"}) {
    coupon.append_attribute(name) = Member(*reply, name).c_str();
  }
  // For example name "满百减十" and cash 10 append " 名称:满百减十 金额:10".
  request.FSummary +=
      " 名称:" + Member(*reply, "name") + " 金额:" + Member(*reply, "cash");
  return reply_data;
}

pugi::xml_node AnswerCoCut(TPDAClient& /*engine*/, PdaRequest& request,
                           pugi::xml_node request_data,
                           pugi::xml_node reply_data) {
  request.FSummary = "核销优惠券, [" + GetXmlChildText(request_data, 2) + "]";
  // op is child 1 (the waiter) and bn child 3 (the bill), giving the call
  // "co_cut?no=C1&type=1&bn=B9&op=E01" in the tests.
  const std::string answer =
      CallCoupons("co_cut", {{"no", GetXmlChildValue(request_data, "co")},
                             {"type", GetXmlChildValue(request_data, "type")},
                             {"bn", GetXmlChildText(request_data, 3)},
                             {"op", GetXmlChildText(request_data, 1)}});
  // Only an empty answer is refused here; co_cut answers other failures through the coupon's
  // status and info.
  if (answer.empty()) return Refuse(request, reply_data, kCutFailed, "");
  const std::optional<nlohmann::json> reply =
      gateway::pay::ParseJsonObject(answer);
  // Unparsable text or no status leaves the reply empty, with no error and the summary unchanged.
  if (!reply || !reply->contains("status")) return reply_data;
  // Status is read as text for the attribute, and again as a number for the test below.
  const std::string status = Member(*reply, "status");
  const std::string cash = Member(*reply, "cash");
  const std::string info = Member(*reply, "info");
  pugi::xml_node coupon = AddXmlChild(reply_data, "coupon", "");
  coupon.append_attribute("status") = status.c_str();
  // Cash goes into the reply only on status 1, while the log gets it in every case, e.g. "[A01]已使用
  // 金额:10" on status 0.
  if (gateway::pay::MemberInt(*reply, "status") == 1) {
    coupon.append_attribute("cash") = cash.c_str();
  }
  coupon.append_attribute("info") = info.c_str();
  request.FSummary += info + " 金额:" + cash;
  return reply_data;
}

pugi::xml_node AnswerHexiao(TPDAClient& /*engine*/, PdaRequest& request,
                            pugi::xml_node request_data,
                            pugi::xml_node reply_data) {
  // A null reply node marks the first phase: build the gate request and wait for the gate's
  // answer.
  if (!reply_data) {
    request.FSummary = " 核销, 操作员[" + GetXmlChildText(request_data, 1) +
                       "]" + ", 核销[" +
                       GetXmlChildValue(request_data, "param2") + "]";
    // Three lines: the header, a head line with the desk and param1, and a text line with param2;
    // the tests expect "HEX  012", "A01" plus five blanks plus "P-1", and the GBK text of param2.
    request.FGateRequest = {
        GateHeaderLine(request, "HEX"),
        GateLineBuilder("HEX", LineKind::kHead)
            .Set("desk", GetXmlChildText(request_data, 2))
            .Set("param1", GetXmlChildValue(request_data, "param1"))
            .Build(),
        GateLineBuilder("HEX", LineKind::kText)
            .Set("text", GetXmlChildValue(request_data, "param2"))
            .Build()};
    request.FExpectedGateCode = "HEX";
    return {};
  }
  // The answer text goes into the summary before the success test, so a refusal shows the whole
  // summary as its message.
  request.FSummary += JoinedAnswer(request);
  if (!gate::IsSuccessAnswer("HEX", request.FGateReply)) {
    return request.AddErrorReply(reply_data, request.FSummary);
  }
  // A success echoes the waiter (child 1) and the desk (child 2) of the request.
  AddXmlChild(reply_data, "waiterid", GetXmlChildText(request_data, 1));
  AddXmlChild(reply_data, "deskid", GetXmlChildText(request_data, 2));
  return reply_data;
}

}  // namespace gateway::protocol
