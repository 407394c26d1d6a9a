#include "gateway/protocol/login_command.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gate/gate_answer.h"
#include "gate/gate_line_builder.h"
#include "gate/gate_line_reader.h"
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

// The refusals of a login the guard holds back, before the back-end is
// asked (each below the 40 bytes a handheld shows unbroken).
std::string LockedText(LoginGuard::Lock lock, std::string_view waiter) {
  const std::string count = std::to_string(LoginGuard::kMaxFailedLogins);
  if (lock == LoginGuard::Lock::kAddress) {
    return "本机1分钟内" + count + "次密码错误,暂停登录1分钟";
  }
  return "工号" + std::string(waiter) + "密码错误" + count +
         "次,本机暂停登录1分钟";
}

std::string Joined(const std::vector<std::string>& texts) {
  std::string joined;
  for (const std::string& text : texts) {
    joined += (joined.empty() ? "" : ", ") + text;
  }
  return joined;
}

// The one line of the day log that says what a refused password locked:
// the waiter, the UIDs and the addresses, in both languages.
std::string LockedLogText(const LoginGuard::Locked& locked,
                          std::string_view address) {
  const std::string count = std::to_string(LoginGuard::kMaxFailedLogins);
  std::string chinese;
  std::string english;
  if (locked.address) {
    chinese += "地址 " + std::string(address) + " 1 分钟内 " + count +
               " 次密码错误 (工号 " + Joined(locked.address_waiters) +
               "; 设备 " + Joined(locked.address_uids) +
               ")，该地址暂停登录 1 分钟";
    english += std::string(address) + ": " + count +
               " wrong passwords within a minute (waiters " +
               Joined(locked.address_waiters) + "; UIDs " +
               Joined(locked.address_uids) +
               "), its logins refused for a minute";
  }
  if (locked.waiter) {
    chinese += std::string(chinese.empty() ? "" : "; ") + "工号 " +
               locked.waiter_id + " 1 分钟内 " + count + " 次密码错误 (设备 " +
               Joined(locked.waiter_uids) + "; 地址 " +
               Joined(locked.waiter_addresses) +
               ")，这些地址暂停以此工号登录 1 分钟";
    english += std::string(english.empty() ? "" : "; ") + "waiter " +
               locked.waiter_id + ": " + count +
               " wrong passwords within a minute (UIDs " +
               Joined(locked.waiter_uids) + "; addresses " +
               Joined(locked.waiter_addresses) +
               "), refused there for a minute";
  }
  return chinese + " (" + english + ")";
}

// The waiter as the back-end reads him from the DL line (the field's width,
// trimmed): the one the guard counts, however the handheld wrote him.
std::string WaiterOfLine(const platform::text::GbkText& head_line) {
  return gate::GateLineReader("DL", gate::LineKind::kHead, head_line)
      .ReadText("employee");
}

// A refusal of the password itself; the others (no right, no database, a
// handset beyond the list) say nothing of it.
bool RefusesPassword(const PdaRequest& request) {
  return request.FGateReply.size() > 1 &&
         platform::text::FromGbk(request.FGateReply[1])
                 .find("工号或者密码错误") != std::string::npos;
}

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
  const std::string waiter =
      DecodeTabletText(engine, request, GetXmlChildText(request_data, 1));
  const std::string password =
      DecodeTabletText(engine, request, GetXmlChildText(request_data, 2));
  if (request.zero_byte || HoldsZeroByte(waiter) || HoldsZeroByte(password)) {
    return request.AddErrorReply(request.FReplyData, kZeroByteText);
  }
  const std::string zzld = GetXmlChildValue(request_data, "zzld");
  const std::string desk = GetXmlChildValue(request_data, "deskid");

  const std::string device_id = gateway::data::RelayIsInstalled()
                                    ? std::string("ZMT0101010")
                                    : DeviceIdOfUid(request.FUid);
  platform::text::GbkText head =
      gate::GateLineBuilder("DL", gate::LineKind::kHead)
          .Set("device_id", device_id)
          .Set("employee", waiter)
          .Set("password", password)
          .Build();
  const std::string counted = WaiterOfLine(head);
  if (const LoginGuard::Lock lock =
          engine.login_guard().Check(request.FPeerIP, counted);
      lock != LoginGuard::Lock::kNone) {
    return request.AddErrorReply(request.FReplyData, LockedText(lock, counted));
  }
  request.FExpectedGateCode = "DL";
  request.FGateRequest = {
      GateHeaderLine(request, "DL"),
      std::move(head),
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
    std::optional<LoginGuard::Locked> locked;
    if (RefusesPassword(request) && request.FGateRequest.size() > 1) {
      locked = engine.login_guard().RecordFailure(
          request.FPeerIP, WaiterOfLine(request.FGateRequest[1]), request.FUid);
    }
    request.AddErrorReply(reply_data, JoinedAnswer(request));
    if (locked) {
      // The one line of the day log that says so (the request's line).
      request.FSummary += "  " + LockedLogText(*locked, request.FPeerIP);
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
