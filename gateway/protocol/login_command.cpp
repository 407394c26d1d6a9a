#include "gateway/protocol/login_command.h"

#include <string>

#include "gate/gate_answer.h"
#include "gate/gate_line_builder.h"
#include "gateway/data/app_dir.h"
#include "gateway/data/mobile_mgr.h"
#include "gateway/data/xml_nodes.h"
#include "gateway/protocol/command_lines.h"
#include "gateway/protocol/mime_base64.h"
#include "gateway/protocol/text_scramble.h"
#include "platform/text/cp936.h"

namespace gateway::protocol {
namespace {

using gateway::data::AddXmlChild;
using gateway::data::GetXmlChildText;
using gateway::data::GetXmlChildValue;

// Tablets send waiter number and password encoded and scrambled under the
// store number.
std::string DecodeTabletText(const TPDAClient& engine, PdaRequest& request,
                             const std::string& text) {
  if (!request.FTablet) return text;
  const std::string key = std::to_string(engine.FStoreNo());
  return platform::text::FromGbk(
      platform::text::GbkText(UnscrambleStr(DecodeBase64(text), key)));
}

// The refusal of a login from a handheld locked out after its failures.
constexpr std::string_view kLockedText =
    "1分钟内5次登录失败，本设备暂停登录1分钟 (5 failed logins within a "
    "minute: this handheld may log in again after a minute)";
// The refusal of a login whose fields held a zero byte, which would end the
// password early (the back-end would take its first part for it).
constexpr std::string_view kZeroByteText =
    "工号或密码中有空字符，登录被拒绝 (a zero byte in the waiter number or "
    "password)";

bool HoldsZeroByte(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

pugi::xml_node BuildRequest(TPDAClient& engine, PdaRequest& request,
                            pugi::xml_node request_data)
    QV_REQUIRES(engine.request_lock()) {
  if (engine.login_guard().IsLocked(request.FUid)) {
    return request.AddErrorReply(request.FReplyData, kLockedText);
  }
  const std::string waiter =
      DecodeTabletText(engine, request, GetXmlChildText(request_data, 1));
  const std::string password =
      DecodeTabletText(engine, request, GetXmlChildText(request_data, 2));
  if (request.zero_byte || HoldsZeroByte(waiter) || HoldsZeroByte(password)) {
    return request.AddErrorReply(request.FReplyData, kZeroByteText);
  }
  const std::string zzld = GetXmlChildValue(request_data, "zzld");
  const std::string desk = GetXmlChildValue(request_data, "deskid");

  request.FExpectedGateCode = "DL";
  const std::string device_id = gateway::data::RelayIsInstalled()
                                    ? std::string("ZMT0101010")
                                    : DeviceIdOfUid(request.FUid);
  request.FGateRequest = {
      GateHeaderLine(request, "DL"),
      gate::GateLineBuilder("DL", gate::LineKind::kHead)
          .Set("device_id", device_id)
          .Set("employee", waiter)
          .Set("password", password)
          .Build(),
      gate::GateLineBuilder("DL", gate::LineKind::kExtra)
          .Set("desk", desk)
          .Set("zzld", zzld)
          .Build(),
  };
  request.FSummary = "登录" + waiter;
  return {};
}

pugi::xml_node BuildReply(TPDAClient& engine, PdaRequest& request,
                          pugi::xml_node request_data,
                          pugi::xml_node reply_data)
    QV_REQUIRES(engine.request_lock()) {
  AddXmlChild(reply_data, "waiterid", GetXmlChildText(request_data, 1));
  const std::string open_uid = GetXmlChildValue(request_data, "openuid");
  gateway::data::TMobileMgr& devices = engine.devices();
  const int index = devices.Locate(request.FUid);
  request.FSummary = AnswerLine(request, 1);

  // A device already bound to another open id is refused before anything
  // else; an unbound device is bound only by a login the back-end accepts,
  // so a wrong password cannot claim a uid.
  const std::string bound =
      index >= 0 ? devices.Items(index).OpenUid : std::string();
  if (index < 0 || (!bound.empty() && bound != open_uid)) {
    return request.AddErrorReply(reply_data,
                                 "设备号出现异常，请重启后台! " + request.FUid);
  }
  if (!gate::IsSuccessAnswer(gate::SuccessRule::kLoginFirstWordOne, "DL",
                             request.FGateReply)) {
    const bool locks = engine.login_guard().RecordFailure(request.FUid);
    request.AddErrorReply(reply_data, JoinedAnswer(request));
    if (locks) {
      // The one line of the day log that says so (the request's line).
      request.FSummary += "  设备 " + request.FUid + " (" + request.FPeerIP +
                          ") 1 分钟内 5 次登录失败，暂停登录 1 分钟 (" +
                          request.FUid + " at " + request.FPeerIP +
                          ": 5 failed logins, locked out for a minute)";
    }
    return reply_data;
  }
  if (bound.empty()) devices.Items(index).OpenUid = open_uid;

  const std::string dish_count = devices.NextDishCount(request.FUid);
  AddXmlChild(reply_data, "code", "0");
  AddXmlChild(reply_data, "dishcount", dish_count);
  AddXmlChild(reply_data, "ScaleMid", engine.FScaleMid());
  AddXmlChild(reply_data, "ScaleLarge", engine.FScaleLarge());
  pugi::xml_node opt = reply_data.append_child("opt");
  opt.append_attribute("ScaleMid") = engine.FScaleMid().c_str();
  opt.append_attribute("ScaleLarge") = engine.FScaleLarge().c_str();
  if (engine.FDelSend()) opt.append_attribute("DelSend") = "1";
  if (engine.FSendClose()) opt.append_attribute("SendClose") = "1";
  if (engine.FLongSocket()) opt.append_attribute("LongSocket") = "1";
  request.FSummary += ",dish:" + dish_count;
  if (gateway::data::GetXmlChildNode(request_data, 5)) {
    request.FSummary += ",版本:" + GetXmlChildText(request_data, 5);
  }
  return reply_data;
}

}  // namespace

pugi::xml_node AnswerLogin(TPDAClient& engine, PdaRequest& request,
                           pugi::xml_node request_data,
                           pugi::xml_node reply_data) {
  return reply_data ? BuildReply(engine, request, request_data, reply_data)
                    : BuildRequest(engine, request, request_data);
}

}  // namespace gateway::protocol
