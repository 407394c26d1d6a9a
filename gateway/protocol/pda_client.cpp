#include "gateway/protocol/pda_client.h"

#include <algorithm>
#include <system_error>

#include "gateway/data/mobile_mgr.h"
#include "gateway/data/xml_nodes.h"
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
using platform::text::TrimSpaceAndControls;

constexpr std::string_view kErrorFlag = "errorflag";
constexpr std::string_view kFailText = "操作异常，请检查后重试！";
constexpr std::string_view kDeskStateTable = "txt\\餐台状态表.TXT";

bool IsTabletKind(std::string_view dev) {
  return dev == "ipad" || dev == "iphone" || dev == "ipadhd" ||
         dev == "ipadwait";
}

struct StringWriter : pugi::xml_writer {
  std::string text;
  void write(const void* data, std::size_t size) override {
    text.append(static_cast<const char*>(data), size);
  }
};

}  // namespace

std::string UnsupportedCommandText(std::string_view command) {
  return "不支持的指令：" + std::string(command);
}

TPDAClient::TPDAClient(gateway::data::TMobileMgr& devices,
                       const std::filesystem::path& settings_file,
                       std::span<const CommandEntry> table)
    : devices_(devices), table_(table) {
  const platform::files::IniFile ini(settings_file);
  FWmZuot = ini.ReadString("KESTRIM", "WMZUOT", "");
  FUseKcDesk = ini.ReadBool("KESTRIM", "USEKCDESK", false);
}

void TPDAClient::BeginRequest(std::string_view peer_ip) {
  FReplyText.clear();
  FSummary.clear();
  FPeerIP = std::string(peer_ip);
  FPayOpenLines.clear();
  FPayOrderLines.clear();
  FDownload.clear();
}

void TPDAClient::NewReplyDocument() {
  FReplyDoc.reset();
  pugi::xml_node declaration = FReplyDoc.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  if (!FReplyEncoding.empty()) {
    declaration.append_attribute("encoding") = FReplyEncoding.c_str();
  }
  pugi::xml_node root = FReplyDoc.append_child("vorlink");
  root.append_attribute("ack") = "1";
  root.append_attribute("cmd") = "ack";
  FReplyData = root.append_child("data");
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

bool TPDAClient::ProcessRequest(std::string_view request_text) {
  // 1. Parse; the declaration's encoding only names the reply's encoding.
  FRequestDoc.reset();
  const pugi::xml_parse_result parsed = FRequestDoc.load_buffer(
      request_text.data(), request_text.size(),
      gateway::data::kXmlParseOptions | pugi::parse_declaration,
      pugi::encoding_utf8);
  if (!parsed) {
    throw platform::core::FormatError(std::string("XML: ") +
                                      parsed.description() + " @" +
                                      std::to_string(parsed.offset));
  }
  const pugi::xml_node root = FRequestDoc.document_element();
  if (!root) throw platform::core::FormatError("XML: no root element");
  request_encoding_.clear();
  for (pugi::xml_node node = FRequestDoc.first_child(); node;
       node = node.next_sibling()) {
    if (node.type() == pugi::node_declaration) {
      request_encoding_ = node.attribute("encoding").value();
      break;
    }
  }
  FUid = std::string(TrimSpaceAndControls(root.attribute("UID").value()));
  FCmd = root.attribute("cmd").value();
  FSeq = root.attribute("seq").value();
  FDev = root.attribute("dev").value();

  // 2. lantype: present and not negative (1 when not a number).
  const pugi::xml_attribute lantype = root.attribute("lantype");
  FLanType = lantype && platform::text::StrToIntDefault(lantype.value(), 1) >= 0
                 ? 1
                 : -1;

  // 3. Display name and terminal number; the lookup makes the device current.
  FDevName = devices_.GetDevName(FUid);
  if (FLanType == -1) {
    FTerminal = FDevName;
  } else {
    FTerminal = platform::text::FromGbk(platform::text::FixLenStr(
                    platform::text::ToGbk(FDevName), 4)) +
                "   1";
  }

  // 4.
  FRawCmd = FCmd;
  FExpectedGateCode.clear();

  // 5. Device kind: tablets send their command scrambled under their UID.
  if (!IsTabletKind(FDev)) {
    FCmd = platform::text::ToLowerAscii(FCmd);
    FTablet = false;
    FNoSysType = false;
  } else {
    FTablet = true;
    const GbkText key = platform::text::ToGbk(FUid);
    const std::string decoded = UnscrambleStr(DecodeBase64(FCmd), key.bytes());
    FCmd = platform::text::BlankControlBytes(
        platform::text::FromGbk(GbkText(decoded)));
    FNoSysType = !root.attribute("systype");
  }

  // 6. The request's data element is taken by position.
  const pugi::xml_node request_data = root.find_child(
      [](pugi::xml_node node) { return node.type() == pugi::node_element; });

  // 7. Reply skeleton.
  FReplyEncoding = (FCmd == "query" && FTablet) ? "UTF-8" : request_encoding_;
  NewReplyDocument();

  pugi::xml_node out_reply;
  const CommandEntry* entry = FindCommand(FCmd);
  if (FCmd == "check" && entry != nullptr) {
    // 8. Needs no known device.
    out_reply = entry->handler(*this, request_data, FReplyData);
  } else {
    // 9. The device becomes current for the handlers.
    devices_.Locate(FUid);
    // 10.
    if (entry == nullptr) {
      out_reply = AddErrorReply(FReplyData, UnsupportedCommandText(FCmd));
    } else if (IsLocal(*entry)) {
      out_reply = entry->handler(*this, request_data, FReplyData);
    } else {
      out_reply = entry->handler(*this, request_data, pugi::xml_node());
    }
  }

  // 11.
  if (out_reply) {
    WriteReply(out_reply);
    return true;
  }
  return false;
}

void TPDAClient::ParseGateReply() {
  FReplyEncoding = (FCmd == "query" && FTablet) ? "UTF-8" : request_encoding_;
  NewReplyDocument();
  const pugi::xml_node root = FRequestDoc.document_element();
  const pugi::xml_node request_data = root.find_child(
      [](pugi::xml_node node) { return node.type() == pugi::node_element; });

  if (FGateReply.empty()) {
    AddErrorReply(FReplyData, "R1.txt没有内容");
  } else {
    // The echo: the first four bytes of line 1, trimmed, cut at a blank.
    std::string_view head = FGateReply.front().view().substr(0, 4);
    head = TrimSpaceAndControls(head);
    head = head.substr(0, head.find(' '));
    const std::string echo =
        platform::text::FromGbk(GbkText(std::string(head)));
    if (!FExpectedGateCode.empty() &&
        !EqualsIgnoringAsciiCase(echo, FExpectedGateCode) && echo != "刷新") {
      AddErrorReply(FReplyData,
                    "R1.txt返回指令错误：" + echo + " " + FExpectedGateCode);
    } else if (const CommandEntry* entry = FindGateCode(echo);
               entry == nullptr) {
      AddErrorReply(FReplyData, UnsupportedCommandText(echo));
    } else {
      entry->handler(*this, request_data, FReplyData);
    }
  }
  WriteReply(FReplyData);
}

void TPDAClient::WriteReply(pugi::xml_node reply_data) {
  pugi::xml_node root = FReplyDoc.document_element();
  if (reply_data && root) {
    const bool error_reply =
        reply_data.first_child().text().as_string() == kErrorFlag;
    root.attribute("ack") = "0";
    if (!error_reply) {
      root.attribute("cmd") = FRawCmd.c_str();
    } else {
      FTablet = false;  // an error is never scrambled
    }
  }
  StringWriter writer;
  FReplyDoc.save(writer, "", pugi::format_raw | pugi::format_no_declaration,
                 pugi::encoding_utf8);
  std::string text;
  text.reserve(writer.text.size() + 4);
  for (std::size_t i = 0; i < writer.text.size(); ++i) {
    if (writer.text.compare(i, 2, "?>") == 0 && i > 0 &&
        writer.text[i - 1] == '"') {
      text += ' ';
    }
    text += writer.text[i];
  }
  if (FCmd == "query" && FTablet) {
    const GbkText gbk = platform::text::ToGbk(text);
    FReplyText = EncodeBase64(ScrambleStr(
                     gbk.bytes(), platform::text::ToGbk(FUid).bytes())) +
                 "</vorlink>";
  } else {
    FReplyText = std::move(text);
  }
}

std::string TPDAClient::GetReplyText() const {
  const std::string& in = FReplyText;
  std::string out;
  out.reserve(in.size());
  auto blanks_then_tag = [&in](std::size_t at, std::size_t blanks) {
    if (at + blanks >= in.size()) return false;
    for (std::size_t k = 0; k < blanks; ++k) {
      if (in[at + k] != ' ') return false;
    }
    return in[at + blanks] == '<';
  };
  std::size_t i = 0;
  while (i < in.size()) {
    if (blanks_then_tag(i, 9)) {
      i += 9;
    } else if (blanks_then_tag(i, 6)) {
      i += 6;
    } else if (blanks_then_tag(i, 3)) {
      i += 3;
    }
    if (i < in.size()) out += in[i++];
  }
  return out;
}

pugi::xml_node TPDAClient::AddErrorReply(pugi::xml_node reply_data,
                                         std::string_view message) {
  // `message` may be a view of FSummary itself: copy it before replacing it.
  std::string text(message);
  message = text;
  const GbkText gbk = platform::text::ToGbk(message);
  FSummary = text;
  std::string describe;
  if (gbk.size() >= 40) {
    const GbkText head = platform::text::CopyGbk(gbk, 1, 40);
    const std::string tail = gbk.bytes().substr(head.size(), 255);
    describe = platform::text::FromGbk(head) + " " +
               platform::text::FromGbk(GbkText(tail));
  } else {
    describe = std::string(message);
  }
  while (reply_data.first_child())
    reply_data.remove_child(reply_data.first_child());
  gateway::data::AddXmlChild(reply_data, "error", kErrorFlag);
  gateway::data::AddXmlChild(reply_data, "ackcommand", FCmd);
  gateway::data::AddXmlChild(reply_data, "successful", "0");
  gateway::data::AddXmlChild(reply_data, "code", "");
  gateway::data::AddXmlChild(reply_data, "describe", describe);
  return reply_data;
}

pugi::xml_node TPDAClient::AddFailReply(pugi::xml_node reply_data, int code) {
  FSummary = std::string(kFailText) + FCmd;
  while (reply_data.first_child())
    reply_data.remove_child(reply_data.first_child());
  gateway::data::AddXmlChild(reply_data, "error", kErrorFlag);
  gateway::data::AddXmlChild(reply_data, "ackcommand", FCmd);
  gateway::data::AddXmlChild(reply_data, "successful", code != 0 ? "0" : "1");
  gateway::data::AddXmlChild(reply_data, "code", std::to_string(code));
  gateway::data::AddXmlChild(reply_data, "describe", kFailText);
  return reply_data;
}

}  // namespace gateway::protocol
