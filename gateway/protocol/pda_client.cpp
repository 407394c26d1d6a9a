#include "gateway/protocol/pda_client.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "gateway/data/mobile_mgr.h"
#include "gateway/data/month_log.h"
#include "gateway/data/xml_nodes.h"
#include "gateway/protocol/login_command.h"
#include "gateway/protocol/mime_base64.h"
#include "gateway/protocol/text_scramble.h"
#include "platform/core/error.h"
#include "platform/files/app_dir.h"
#include "platform/files/ini_file.h"
#include "platform/text/ascii_case.h"
#include "platform/text/control_bytes.h"
#include "platform/text/cp936.h"
#include "platform/text/fixed_width.h"
#include "platform/text/number_text.h"
#include "platform/text/trim.h"

namespace gateway::protocol {
namespace {

using platform::text::EqualsIgnoringAsciiCase;
using platform::text::GbkText;
using platform::text::ToLowerAscii;
using platform::text::TrimSpaceAndControls;

constexpr std::string_view kDeskStateTable = "txt\\餐台状态表.TXT";

bool IsTabletKind(std::string_view dev) {
  return dev == "ipad" || dev == "iphone" || dev == "ipadhd" ||
         dev == "ipadwait";
}

// The length of a character reference to code point 0 at `at` of `text`
// ("&#0;", "&#x00;"), 0 when there is none there.
std::size_t ZeroReferenceAt(std::string_view text, std::size_t at) {
  if (text.compare(at, 2, "&#") != 0) return 0;
  std::size_t end = at + 2;
  if (end < text.size() && (text[end] == 'x' || text[end] == 'X')) ++end;
  const std::size_t digits = end;
  while (end < text.size() && text[end] == '0') ++end;
  if (end == digits || end >= text.size() || text[end] != ';') return 0;
  return end + 1 - at;
}

// Parses the request into `request`; the declaration's encoding only names
// the reply's encoding. Returns the root element.
pugi::xml_node ParseRequestDocument(PdaRequest& request,
                                    std::string_view request_text) {
  request.FRequestDoc.reset();
  // A zero byte would end the text for the parser, and the request with it;
  // a reference to one would end its field: either becomes a blank, as
  // control bytes of a field do before a gate line, and the request says
  // that it held one.
  constexpr std::string_view kZeroOrReference("\0&", 2);
  std::string without_zeros;
  std::size_t copied = 0;  // bytes of request_text taken into without_zeros
  request.zero_byte = false;
  for (std::size_t at = request_text.find_first_of(kZeroOrReference);
       at != std::string_view::npos;
       at = request_text.find_first_of(kZeroOrReference, at + 1)) {
    const std::size_t length =
        request_text[at] == '\0' ? 1 : ZeroReferenceAt(request_text, at);
    if (length == 0) continue;
    without_zeros.append(request_text.substr(copied, at - copied));
    without_zeros.push_back(' ');
    copied = at + length;
    at = copied - 1;
    request.zero_byte = true;
  }
  if (request.zero_byte) {
    without_zeros.append(request_text.substr(copied));
    request_text = without_zeros;
  }
  const pugi::xml_parse_result parsed = request.FRequestDoc.load_buffer(
      request_text.data(), request_text.size(),
      gateway::data::kXmlParseOptions | pugi::parse_declaration,
      pugi::encoding_utf8);
  if (!parsed) {
    throw platform::core::FormatError(std::string("XML: ") +
                                      parsed.description() + " @" +
                                      std::to_string(parsed.offset));
  }
  const pugi::xml_node root = request.FRequestDoc.document_element();
  if (!root) throw platform::core::FormatError("XML: no root element");
  request.request_encoding.clear();
  for (pugi::xml_node node = request.FRequestDoc.first_child(); node;
       node = node.next_sibling()) {
    if (node.type() == pugi::node_declaration) {
      request.request_encoding = node.attribute("encoding").value();
      break;
    }
  }
  return root;
}

// UID, cmd, seq and dev as sent; lantype counts when it is present and not
// negative (1 when it is no number).
void ReadRootAttributes(PdaRequest& request, pugi::xml_node root) {
  request.FUid =
      std::string(TrimSpaceAndControls(root.attribute("UID").value()));
  request.FCmd = root.attribute("cmd").value();
  request.FSeq = root.attribute("seq").value();
  request.FDev = root.attribute("dev").value();
  const pugi::xml_attribute lantype = root.attribute("lantype");
  request.FLanType =
      lantype && platform::text::StrToIntDefault(lantype.value(), 1) >= 0 ? 1
                                                                          : -1;
}

// The command by device kind: a handheld's is lower-cased; a tablet sends its
// command scrambled under its UID.
void DecodeCommand(PdaRequest& request, pugi::xml_node root) {
  if (!IsTabletKind(request.FDev)) {
    request.FCmd = ToLowerAscii(request.FCmd);
    request.FTablet = false;
    request.FNoSysType = false;
  } else {
    request.FTablet = true;
    const GbkText key = platform::text::ToGbk(request.FUid);
    const std::string decoded =
        UnscrambleStr(DecodeBase64(request.FCmd), key.bytes());
    request.FCmd = platform::text::BlankControlBytes(
        platform::text::FromGbk(GbkText(decoded)));
    request.FNoSysType = !root.attribute("systype");
  }
}

// The request's data element is taken by position.
pugi::xml_node DataElementOf(pugi::xml_node root) {
  return root.find_child(
      [](pugi::xml_node node) { return node.type() == pugi::node_element; });
}

// The device whose requests go in turn: its uid, or its address without one.
std::string DeviceKeyOf(const PdaRequest& request) {
  return request.FUid.empty() ? "@" + request.FPeerIP : request.FUid;
}

// A tablet's `query` is answered in UTF-8, everything else in the request's
// own encoding.
std::string ReplyEncodingOf(const PdaRequest& request) {
  return (request.FCmd == "query" && request.FTablet)
             ? "UTF-8"
             : request.request_encoding;
}

}  // namespace

std::string UnsupportedCommandText(std::string_view command) {
  return "不支持的指令：" + std::string(command);
}

namespace {

// The uid as a refusal shows it: cut to 64 bytes, control bytes blanked.
std::string ShownUid(std::string_view uid) {
  constexpr std::size_t kShownUid = 64;
  return platform::text::BlankControlBytes(
      gateway::data::LogExcerpt(uid, kShownUid));
}

}  // namespace

std::string UnregisteredDeviceText(std::string_view uid) {
  // A site's server has no display: the command line registers handhelds.
  return "设备未注册，请用 ZQ --add-handheld 登记 (device not registered: "
         "ZQ --add-handheld UID [NUMBER]): " +
         ShownUid(uid);
}

bool SpeaksFor(const gateway::data::Mobile& device, std::string_view place) {
  return !device.LoginPlace.empty() && device.LoginPlace == place;
}

std::string ElsewhereText() {
  // Within the 40 bytes a handheld shows unbroken; the detail goes to the
  // day log.
  return "本手持设备已在别处登录,请在本机重新登录";
}

std::string NotLoggedInText() { return "本手持设备尚未登录,请先登录"; }

std::string ElsewhereLogText(const gateway::data::Mobile& device,
                             std::string_view uid, std::string_view place) {
  const std::string shown = ShownUid(uid);
  const std::string bound =
      platform::text::BlankControlBytes(device.LoginPlace);
  const std::string asked = platform::text::BlankControlBytes(place);
  return "设备 " + shown + " 登录于 " + bound + "，本次来自 " + asked +
         " (UID " + shown + " logged in from " + bound + ", asked from " +
         asked + ": a stranger, or the handheld's address changed)";
}

std::string BeyondCapText(int max_devices, std::string_view uid) {
  const std::string cap = "MaxDevices=" + std::to_string(max_devices);
  return "手持设备超过上限 " + cap + "，暂停服务 (registered beyond the cap " +
         cap + " of zqkvr.ini): " + ShownUid(uid);
}

std::string SameHandSetText(std::string_view terminal,
                            std::string_view earlier_uid,
                            std::string_view uid) {
  const std::string shown = ShownUid(uid);
  const std::string earlier = ShownUid(earlier_uid);
  const std::string number = ShownUid(terminal);
  return "终端号 " + number + " 与手持设备 " + earlier +
         " 是后台的同一台手持设备，暂停服务，请用 ZQ --remove-handheld " +
         shown + " 和 ZQ --add-handheld " + shown +
         " 终端号 给它另一个终端号 (terminal number " + number + " is " +
         earlier + "'s back-end handset too: ZQ --remove-handheld " + shown +
         ", then ZQ --add-handheld " + shown + " NUMBER)";
}

PdaClientSettings ReadPdaClientSettings(const platform::files::IniFile& ini) {
  PdaClientSettings settings;
  settings.FWmZuot = ini.ReadString("KESTRIM", "WMZUOT", "");
  settings.FUseKcDesk = ini.ReadBool("KESTRIM", "USEKCDESK", false);
  settings.FLongSocket = ini.ReadYes("KESTRIM", "LongSocket");
  settings.FDelSend = ini.ReadYes("KESTRIM", "DelSend");
  settings.FSendClose = ini.ReadYes("KESTRIM", "SendClose");
  settings.FScaleMid = ini.ReadString("KESTRIM", "ScaleMid", "1");
  settings.FScaleLarge = ini.ReadString("KESTRIM", "ScaleLarge", "1");
  return settings;
}

TPDAClient::TPDAClient(platform::core::Mutex& request_lock,
                       gateway::data::TMobileMgr& devices,
                       PdaClientSettings settings,
                       std::span<const CommandEntry> table,
                       const platform::core::Clock& clock)
    : request_lock_(request_lock),
      devices_(devices),
      table_(table),
      settings_(std::move(settings)),
      login_guard_(clock) {}

LoginGuard& TPDAClient::login_guard() {
  if (!login_guard_restored_) {
    login_guard_restored_ = true;
    login_guard_.Restore(devices_.LoginChecks());
  }
  return login_guard_;
}

const CommandEntry* TPDAClient::FindCommand(std::string_view name) const {
  for (const CommandEntry& entry : table_) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

const CommandEntry* TPDAClient::FindGateCode(std::string_view code) const {
  for (const CommandEntry& entry : table_) {
    for (const std::string_view gate_code : entry.gate_codes) {
      if (!gate_code.empty() && EqualsIgnoringAsciiCase(gate_code, code))
        return &entry;
    }
  }
  return nullptr;
}

bool TPDAClient::IsLocal(const CommandEntry& entry) const {
  switch (entry.answer) {
    case CommandAnswer::kLocal:
      return true;
    case CommandAnswer::kGate:
      return false;
    case CommandAnswer::kDeskState: {
      const auto table = platform::files::ResolvePath(platform::files::AppDir(),
                                                      kDeskStateTable);
      std::error_code error;
      return table.ok() &&
             std::filesystem::is_regular_file(table.value(), error);
    }
  }
  return false;
}

bool TPDAClient::ProcessRequest(PdaRequest& request,
                                std::string_view request_text) {
  // A registry changed by another program (ZQ --add-handheld) counts from
  // this request on, as after the settings dialog's OK.
  devices_.ReloadIfChanged();
  const pugi::xml_node root = ParseRequestDocument(request, request_text);
  ReadRootAttributes(request, root);
  AwaitDeviceTurn(request);
  NameTerminal(request);
  request.FRawCmd = request.FCmd;
  request.FExpectedGateCode.clear();
  DecodeCommand(request, root);
  const pugi::xml_node request_data = DataElementOf(root);
  request.FReplyEncoding = ReplyEncodingOf(request);
  request.StartReply();
  const pugi::xml_node out_reply = Dispatch(request, request_data);
  if (!out_reply) return false;  // the gate lines go to the exchange
  request.WriteReply(out_reply);
  return true;
}

void TPDAClient::RunOutsideRequestLock(const PdaRequest& request,
                                       const std::function<void()>& wait) {
  const std::string device = DeviceKeyOf(request);
  busy_devices_.insert(device);
  // The device's turn ends however the wait does.
  struct TurnEnd {
    TPDAClient& engine;
    const std::string& device;
    ~TurnEnd() QV_NO_THREAD_SAFETY_ANALYSIS {
      engine.busy_devices_.erase(device);
      engine.device_turn_.SignalAll();
    }
  };
  const TurnEnd turn_end{*this, device};
  const platform::core::MutexRelease release(request_lock_);
  wait();
}

void TPDAClient::AwaitDeviceTurn(const PdaRequest& request) {
  const std::string device = DeviceKeyOf(request);
  if (!busy_devices_.contains(device)) return;
  ++awaiting_turn_;
  while (busy_devices_.contains(device)) device_turn_.Wait(request_lock_);
  --awaiting_turn_;
}

// Display name and terminal number; the lookup makes the device current.
void TPDAClient::NameTerminal(PdaRequest& request) {
  request.FDevName = devices_.GetDevName(request.FUid);
  if (request.FLanType == -1) {
    request.FTerminal = request.FDevName;
  } else {
    request.FTerminal = platform::text::FromGbk(platform::text::FixLenStr(
                            platform::text::ToGbk(request.FDevName), 4)) +
                        "   1";
  }
}

// "check" needs no known device; before any other command the device becomes
// current for the handlers. Nothing of a device that the registry does not
// hold reaches the back-end: its order numbers, terminal number and login
// belong to nobody.
pugi::xml_node TPDAClient::Dispatch(PdaRequest& request,
                                    pugi::xml_node request_data) {
  const CommandEntry* entry = FindCommand(request.FCmd);
  if (request.FCmd == "check" && entry != nullptr) {
    return entry->handler(*this, request, request_data, request.FReplyData);
  }
  // Only the handheld speaks for its UID: once a login bound the UID to
  // where it came from, a request from elsewhere (a stranger naming the UID,
  // or the handheld at a new address) changes nothing and is told to log in.
  // A login itself moves the binding when the back-end accepts it; until
  // then a login from elsewhere is no request of the handheld either (its
  // refusal leaves the handheld's last reply for its resume).
  // A UID that no login bound yet (a handheld registered anew, or of a
  // registry an earlier build wrote) is answered only its login: nobody
  // speaks for it.
  const bool login = request.FCmd == "login";
  if (const int index = devices_.IndexOfUid(request.FUid);
      index >= 0 && !SpeaksFor(devices_.Items(index), request.place)) {
    request.from_elsewhere = true;
    if (!login) {
      const gateway::data::Mobile& device = devices_.Items(index);
      if (device.LoginPlace.empty()) {
        // A handheld that cannot log in is told why.
        const int earlier = devices_.EarlierOfSameHandSet(index);
        request.AddErrorReply(
            request.FReplyData,
            earlier >= 0
                ? SameHandSetText(request.FDevName, devices_.Items(earlier).Uid,
                                  request.FUid)
                : NotLoggedInText());
        return request.FReplyData;
      }
      request.AddErrorReply(request.FReplyData, ElsewhereText());
      // The detail goes to the day log (the request's line).
      request.FSummary +=
          "  " + ElsewhereLogText(device, request.FUid, request.place);
      return request.FReplyData;
    }
  }
  devices_.Locate(request.FUid);
  // A login's number (which may start the handheld's sendings afresh) counts
  // once the back-end accepted its password (login_command.cpp): anybody's
  // login would otherwise make the handheld's next re-send a new request.
  if (!login) devices_.NoteRequestNumber(request.FSeq, false);
  if (entry == nullptr) {
    return request.AddErrorReply(request.FReplyData,
                                 UnsupportedCommandText(request.FCmd));
  }
  if (IsLocal(*entry)) {
    return entry->handler(*this, request, request_data, request.FReplyData);
  }
  // A login's refusals begin as the back-end's do.
  const auto refuse = [&](const std::string& text) {
    return request.AddErrorReply(
        request.FReplyData,
        request.FCmd == "login"
            ? LoginRefusalText(*this, request, request_data, text)
            : text);
  };
  if (!devices_.IsRegistered(request.FUid)) {
    return refuse(devices_.IsBeyondCap(request.FUid)
                      ? BeyondCapText(devices_.MaxCount(), request.FUid)
                      : UnregisteredDeviceText(request.FUid));
  }
  // Of two devices that are one handset of the back-end only the first is
  // served: the other would work on its login and its bills.
  if (const int earlier = devices_.EarlierOfSameHandSet(devices_.CurIndex());
      earlier >= 0) {
    return refuse(SameHandSetText(request.FDevName, devices_.Items(earlier).Uid,
                                  request.FUid));
  }
  // What the handler numbers is the request's only when it goes: one it
  // refuses (or answers) before the back-end moves no count.
  const gateway::data::TMobileMgr::NumberingMark mark =
      devices_.MarkNumbering();
  pugi::xml_node answered;
  try {
    answered = entry->handler(*this, request, request_data, pugi::xml_node());
  } catch (...) {
    devices_.RollBackNumbering(mark);
    throw;
  }
  if (answered) {
    devices_.RollBackNumbering(mark);
    return answered;
  }
  devices_.CommitNumbering(mark);
  // Recorded before the request goes, so that their sync runs while the
  // back-end works on it. A file that cannot be written is told by the save
  // after the answer, which tries again.
  try {
    devices_.SaveCurrent();
  } catch (const platform::core::IoError&) {
  }
  return {};
}

void TPDAClient::ParseGateReply(PdaRequest& request) {
  // Other requests ran while this one waited for the back-end: its device
  // becomes current again for the handler.
  devices_.Locate(request.FUid);
  request.FReplyEncoding = ReplyEncodingOf(request);
  request.StartReply();
  const pugi::xml_node request_data =
      DataElementOf(request.FRequestDoc.document_element());

  const std::vector<GbkText>& answer = request.FGateReply;
  if (answer.empty()) {
    request.AddErrorReply(request.FReplyData, "R1.txt没有内容");
  } else {
    // The echo: the first four bytes of line 1, trimmed, cut at a blank.
    std::string_view head = answer.front().view().substr(0, 4);
    head = TrimSpaceAndControls(head);
    head = head.substr(0, head.find(' '));
    const std::string echo =
        platform::text::FromGbk(GbkText(std::string(head)));
    const std::string& expected = request.FExpectedGateCode;
    if (!expected.empty() && !EqualsIgnoringAsciiCase(echo, expected) &&
        echo != "刷新") {
      request.AddErrorReply(request.FReplyData,
                            "R1.txt返回指令错误：" + echo + " " + expected);
    } else if (const CommandEntry* entry = FindGateCode(echo);
               entry == nullptr) {
      request.AddErrorReply(request.FReplyData, UnsupportedCommandText(echo));
    } else {
      entry->handler(*this, request, request_data, request.FReplyData);
    }
  }
  request.WriteReply(request.FReplyData);
}

}  // namespace gateway::protocol
