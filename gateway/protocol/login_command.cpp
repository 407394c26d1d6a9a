#include "gateway/protocol/login_command.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gate/gate_answer.h"
#include "gate/gate_line_builder.h"
#include "gate/gate_line_reader.h"
#include "gate/used_numbers.h"
#include "gateway/data/app_dir.h"
#include "gateway/data/mobile_mgr.h"
#include "gateway/data/xml_nodes.h"
#include "gateway/protocol/command_lines.h"
#include "gateway/protocol/command_replies.h"
#include "gateway/protocol/mime_base64.h"
#include "gateway/protocol/text_scramble.h"
#include "platform/core/error.h"
#include "platform/text/control_bytes.h"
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

// The refusal of a login whose check the guard did not take, before the
// back-end is asked: the same for a waiter the back-end has and one it has
// not. Below the 40 bytes a handheld shows unbroken, with a waiter of five.
std::string NotTakenText(LoginGuard::Refusal refusal) {
  switch (refusal) {
    case LoginGuard::Refusal::kSpent:
      break;
    case LoginGuard::Refusal::kManyWaiters:
      return "本机1分钟内已试" +
             std::to_string(LoginGuard::kMaxWaitersOfPlace) + "个工号,请稍候";
    case LoginGuard::Refusal::kManyUnderWay:
      return "本机同时登录过多,请稍候";
    case LoginGuard::Refusal::kManyPlaces:
      return "1分钟内试密码的设备过多,请稍候";
  }
  return "1分钟内已试" + std::to_string(LoginGuard::kMaxChecks) +
         "次密码,请稍候";
}

std::string Joined(const std::vector<std::string>& texts) {
  std::string joined;
  for (const std::string& text : texts) {
    joined += (joined.empty() ? "" : ", ") + text;
  }
  return joined;
}

// The one line of the day log that says an allowance of password checks is
// spent, by a wrong password: the waiter, and the UIDs and addresses of the
// wrong passwords, in both languages.
std::string SpentLogText(const LoginGuard::Spent& spent) {
  const std::string count = std::to_string(LoginGuard::kMaxChecks);
  if (!spent.own_uid.empty()) {
    return "设备 " + spent.own_uid + " 上工号 " + spent.waiter +
           " 1 分钟内已试 " + count + " 次密码 (密码错误的地址 " +
           Joined(spent.addresses) +
           ")，该设备暂停以此工号登录 1 分钟 (handheld " + spent.own_uid +
           ", waiter " + spent.waiter + ": " + count +
           " password checks within a minute (wrong ones from " +
           Joined(spent.addresses) + "), refused there for a minute)";
  }
  return "工号 " + spent.waiter + " 1 分钟内已试 " + count +
         " 次密码 (密码错误的设备 " + Joined(spent.uids) + "; 地址 " +
         Joined(spent.addresses) +
         ")，暂停以此工号登录 1 分钟，该工号登录过的本机除外 (waiter " +
         spent.waiter + ": " + count +
         " password checks within a minute (wrong ones from UIDs " +
         Joined(spent.uids) + "; addresses " + Joined(spent.addresses) +
         "), refused for a minute but on his own handhelds)";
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

// The numbers the back-end recorded for the handset, from its answer to an
// accepted login (zeros from a back-end that does not say).
gate::UsedNumbers RecordedNumbers(const PdaRequest& request) {
  if (request.FGateReply.size() < 3) return {};
  return gate::ReadUsedNumbersLine(request.FGateReply[2]);
}

// The refusal of a login whose fields held a zero byte, which would end the
// password early (the back-end would take its first part for it).
constexpr std::string_view kZeroByteText =
    "工号或密码中有空字符 (a zero byte in the waiter number or password)";

// The open id of a login as the binding keeps it (no control byte, which
// no journal line carries).
std::string OpenUidOf(pugi::xml_node request_data) {
  return platform::text::BlankControlBytes(
      GetXmlChildValue(request_data, "openuid"));
}

// The waiter as the back-end reads him from a DL line holding `waiter`.
std::string CountedWaiter(const std::string& waiter) {
  return WaiterOfLine(gate::GateLineBuilder("DL", gate::LineKind::kHead)
                          .Set("employee", waiter)
                          .Build());
}

// "<waiter>登陆失败," and `reason`, the waiter shown with no control byte.
std::string Refusal(std::string_view waiter, std::string_view reason) {
  return platform::text::BlankControlBytes(waiter) + "登陆失败," +
         std::string(reason);
}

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
    return request.AddErrorReply(request.FReplyData,
                                 Refusal(CountedWaiter(waiter), kZeroByteText));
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
  // The handheld's own allowance where this waiter logged in last and it
  // asks from where it is bound, with that login's open id (behind the
  // reverse proxy anyone may name the handheld's address); the waiter's for
  // every other.
  const gateway::data::TMobileMgr& devices = engine.devices();
  const int index = devices.IndexOfUid(request.FUid);
  const bool own = index >= 0 && !devices.Items(index).LoginPlace.empty() &&
                   devices.Items(index).LoginPlace == request.place &&
                   devices.Items(index).LoginWaiter == counted &&
                   devices.Items(index).LoginOpenUid == OpenUidOf(request_data);
  // The guard counts a sender by its socket's address (the address a
  // request names is anyone's to write), and behind the reverse proxy, where
  // every handheld has that address, by the named one too.
  LoginGuard::Refusal refusal = LoginGuard::Refusal::kSpent;
  std::optional<PasswordCheck> check = engine.login_guard().Take(
      counted, own ? request.FUid : std::string(), request.place, &refusal);
  if (!check) {
    return request.AddErrorReply(request.FReplyData,
                                 Refusal(counted, NotTakenText(refusal)));
  }
  request.password_check = std::move(*check);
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
  const std::string waiter = request.FGateRequest.size() > 1
                                 ? WaiterOfLine(request.FGateRequest[1])
                                 : std::string();
  // The password check stays counted only when the password was wrong; a
  // right one is no guess (many handhelds may log in as one waiter within a
  // minute), and no right, no database or a handset beyond the list say
  // nothing of it.
  const bool accepted = gate::IsSuccessAnswer(
      gate::SuccessRule::kLoginFirstWordOne, "DL", request.FGateReply);
  std::optional<LoginGuard::Spent> spent;
  if (!accepted && RefusesPassword(request)) {
    LoginGuard::Kept kept;
    spent = engine.login_guard().Refused(request.password_check, request.FUid,
                                         request.FPeerIP, &kept);
    // Kept, so that a restart gives no guesses again (the reply waits for
    // it as for an order's numbers).
    if (!kept.allowance.empty()) {
      try {
        devices.RecordLoginCheck(std::move(kept));
      } catch (const platform::core::IoError& error) {
        request.FSummary += std::string(" ") + error.what();
      }
    }
  } else {
    engine.login_guard().GiveBack(request.password_check);
  }
  if (index < 0 || (!bound.empty() && bound != open_uid)) {
    request.AddErrorReply(
        reply_data,
        Refusal(waiter, "设备号出现异常，请重启后台! " + request.FUid));
    if (spent) request.FSummary += "  " + SpentLogText(*spent);
    return reply_data;
  }
  if (!accepted) {
    request.AddErrorReply(reply_data, JoinedAnswer(request));
    if (spent) {
      // The one line of the day log that says so (the request's line).
      request.FSummary += "  " + SpentLogText(*spent);
    }
    return reply_data;
  }
  if (bound.empty()) devices.Items(index).OpenUid = open_uid;
  // The login's number counts now that the password is right (it may start
  // the handheld's sendings afresh); then the handheld speaks for its UID
  // from where this login came, until the next accepted login.
  devices.NoteRequestNumber(request.FSeq, true);
  request.from_elsewhere = false;
  {
    gateway::data::Mobile& device = devices.Items(index);
    device.LoginPlace = request.place;
    device.LoginWaiter = waiter;
    device.LoginOpenUid = OpenUidOf(request_data);
  }
  // Above every number the back-end booked for the handset, the handheld's
  // and the gateway's: a registry restored from a backup, made anew or short
  // of its journal never gives a number used already.
  devices.RaiseCounts(request.FUid, RecordedNumbers(request));

  const std::string dish_count = devices.NextDishCount(request.FUid);
  // The binding and the raised count are kept before the handheld hears of
  // them, so that a restart (or a re-registration of the UID) keeps them; a
  // disk that fails it only costs a login again after a restart.
  SaveCurrentDevice(engine, request);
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

std::string LoginRefusalText(const TPDAClient& engine, PdaRequest& request,
                             pugi::xml_node request_data,
                             std::string_view reason) {
  return Refusal(CountedWaiter(DecodeTabletText(
                     engine, request, GetXmlChildText(request_data, 1))),
                 reason);
}

std::string UnexchangedLoginText(TPDAClient& engine, PdaRequest& request,
                                 std::string_view reason) {
  engine.login_guard().GiveBack(request.password_check);
  const std::string waiter = request.FGateRequest.size() > 1
                                 ? WaiterOfLine(request.FGateRequest[1])
                                 : std::string();
  return waiter.empty() ? std::string(reason) : Refusal(waiter, reason);
}

pugi::xml_node AnswerLogin(TPDAClient& engine, PdaRequest& request,
                           pugi::xml_node request_data,
                           pugi::xml_node reply_data) {
  return reply_data ? BuildReply(engine, request, request_data, reply_data)
                    : BuildRequest(engine, request, request_data);
}

}  // namespace gateway::protocol
