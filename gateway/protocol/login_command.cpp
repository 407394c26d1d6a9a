#include "gateway/protocol/login_command.h"

#include <filesystem>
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
std::string DecodeTabletText(const TPDAClient& engine,
                             const std::string& text) {
  if (!engine.FTablet) return text;
  const std::string key = std::to_string(engine.FStoreNo);
  return platform::text::FromGbk(
      platform::text::GbkText(UnscrambleStr(DecodeBase64(text), key)));
}

bool RelayIsInstalled() {
  std::error_code ignored;
  return std::filesystem::exists(
      std::filesystem::path(gateway::data::AppDir()) / "HandRelay50.exe",
      ignored);
}

pugi::xml_node BuildRequest(TPDAClient& engine, pugi::xml_node request_data) {
  const std::string waiter =
      DecodeTabletText(engine, GetXmlChildText(request_data, 1));
  const std::string password =
      DecodeTabletText(engine, GetXmlChildText(request_data, 2));
  const std::string zzld = GetXmlChildValue(request_data, "zzld");
  const std::string desk = GetXmlChildValue(request_data, "deskid");

  engine.FExpectedGateCode = "DL";
  const std::string device_id = RelayIsInstalled() ? std::string("ZMT0101010")
                                                   : DeviceIdOfUid(engine.FUid);
  engine.FGateRequest = {
      GateHeaderLine(engine, "DL"),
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
  engine.FSummary = "登录" + waiter;
  return {};
}

pugi::xml_node BuildReply(TPDAClient& engine, pugi::xml_node request_data,
                          pugi::xml_node reply_data) {
  AddXmlChild(reply_data, "waiterid", GetXmlChildText(request_data, 1));
  const std::string open_uid = GetXmlChildValue(request_data, "openuid");
  gateway::data::TMobileMgr& devices = engine.devices();
  const int index = devices.Locate(engine.FUid);
  engine.FSummary = AnswerLine(engine, 1);

  // A device already bound to another open id is refused before anything
  // else; an unbound device is bound only by a login the back-end accepts,
  // so a wrong password cannot claim a uid.
  const std::string bound =
      index >= 0 ? devices.Items(index).OpenUid : std::string();
  if (index < 0 || (!bound.empty() && bound != open_uid)) {
    return engine.AddErrorReply(reply_data,
                                "设备号出现异常，请重启后台! " + engine.FUid);
  }
  if (!gate::IsSuccessAnswer(gate::SuccessRule::kLoginFirstWordOne, "DL",
                             engine.FGateReply)) {
    return engine.AddErrorReply(reply_data, JoinedAnswer(engine));
  }
  if (bound.empty()) devices.Items(index).OpenUid = open_uid;

  const std::string dish_count = devices.NextDishCount(engine.FUid);
  AddXmlChild(reply_data, "code", "0");
  AddXmlChild(reply_data, "dishcount", dish_count);
  AddXmlChild(reply_data, "ScaleMid", engine.FScaleMid);
  AddXmlChild(reply_data, "ScaleLarge", engine.FScaleLarge);
  pugi::xml_node opt = reply_data.append_child("opt");
  opt.append_attribute("ScaleMid") = engine.FScaleMid.c_str();
  opt.append_attribute("ScaleLarge") = engine.FScaleLarge.c_str();
  if (engine.FDelSend) opt.append_attribute("DelSend") = "1";
  if (engine.FSendClose) opt.append_attribute("SendClose") = "1";
  if (engine.FLongSocket) opt.append_attribute("LongSocket") = "1";
  engine.FSummary += ",dish:" + dish_count;
  if (gateway::data::GetXmlChildNode(request_data, 5)) {
    engine.FSummary += ",版本:" + GetXmlChildText(request_data, 5);
  }
  return reply_data;
}

}  // namespace

pugi::xml_node AnswerLogin(TPDAClient& engine, pugi::xml_node request_data,
                           pugi::xml_node reply_data) {
  return reply_data ? BuildReply(engine, request_data, reply_data)
                    : BuildRequest(engine, request_data);
}

}  // namespace gateway::protocol
