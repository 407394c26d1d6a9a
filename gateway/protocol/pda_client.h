// TPDAClient: the handheld protocol engine. It parses one `vorlink` request,
// dispatches its command to a handler that answers at once ("local") or
// writes gate lines for the back-end ("gate"), and builds and serialises the
// reply envelope. Texts are UTF-8; gate lines are GBK. One instance for the
// run, used by one request at a time under the request lock; only
// `FPadMessages` may be touched from another thread (it locks itself).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <pugixml.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/protocol/pad_messages.h"
#include "platform/text/gbk_text.h"

namespace gateway::data {
class TMobileMgr;
}

namespace gateway::protocol {

class TPDAClient;

// A command handler. Request mode (`reply_data` null, called by
// ProcessRequest for a gate command): fills FGateRequest, sets
// FExpectedGateCode and FSummary and returns a null node, or answers at once
// by filling FReplyData and returning it. Local mode (`reply_data` given):
// fills it and returns it. Reply mode (called by ParseGateReply, FGateReply
// holding the back-end's answer): fills `reply_data` and returns it.
// Exceptions propagate to the request cycle.
using CommandHandler = pugi::xml_node (*)(TPDAClient& engine,
                                          pugi::xml_node request_data,
                                          pugi::xml_node reply_data);

enum class CommandAnswer {
  kLocal,      // answered from the gateway's own data
  kGate,       // through the gate exchange
  kDeskState,  // local while the desk-state table exists, else through the gate
};

struct CommandEntry {
  std::string_view name;  // compared exactly
  CommandAnswer answer;
  std::array<std::string_view, 4> gate_codes;  // unused places are empty
  CommandHandler handler;
};

// The dispatch table of the handheld commands.
std::span<const CommandEntry> CommandTable();

// The error-reply message of a command the gateway does not know:
// "不支持的指令：" + the command.
std::string UnsupportedCommandText(std::string_view command);

class TPDAClient {
 public:
  // Reads WMZUOT and USEKCDESK ([KESTRIM]) from `settings_file` (a missing
  // file gives the defaults). `devices` and `table` must outlive the engine.
  TPDAClient(gateway::data::TMobileMgr& devices,
             const std::filesystem::path& settings_file,
             std::span<const CommandEntry> table = CommandTable());
  TPDAClient(const TPDAClient&) = delete;
  TPDAClient& operator=(const TPDAClient&) = delete;

  // Starts a request cycle: the handheld's address, empty reply text and
  // summary, empty pay scratch lists, no download.
  void BeginRequest(std::string_view peer_ip);

  // Parses `request_text` (UTF-8) and dispatches it. Returns true when the
  // reply is complete (FReplyText), false when FGateRequest holds gate lines
  // for the exchange. Throws platform::core::FormatError for text that is
  // not an XML document with a root element.
  bool ProcessRequest(std::string_view request_text);

  // After the gate exchange filled FGateReply: checks the echo against
  // FExpectedGateCode and lets the handler of the echoed code build the
  // reply; an empty or mismatching answer gets the error reply.
  void ParseGateReply();

  // Serialises FReplyDoc into FReplyText; `reply_data` (may be null) decides
  // the root's `ack` and `cmd`. A tablet's `query` is scrambled.
  void WriteReply(pugi::xml_node reply_data);

  // FReplyText without the indentation runs of nine, six or three blanks
  // before a '<'.
  std::string GetReplyText() const;

  // Replaces the children of `reply_data` by the error reply carrying
  // `message` (FSummary becomes the message). Returns `reply_data`.
  pugi::xml_node AddErrorReply(pugi::xml_node reply_data,
                               std::string_view message);
  // The failure reply with `code`; FSummary "操作异常，请检查后重试！" + FCmd.
  pugi::xml_node AddFailReply(pugi::xml_node reply_data, int code);

  gateway::data::TMobileMgr& devices() { return devices_; }

  // The request's root attributes and working values.
  std::string FUid;     // `UID`, trimmed of blanks and control characters
  std::string FDev;     // `dev`, the device kind
  std::string FPeerIP;  // the handheld's address
  std::string FSeq;     // `seq`
  std::string FCmd;     // lower-cased, or decoded for tablets
  std::string FRawCmd;  // `cmd` as received
  std::string FReplyText;
  std::string FSummary;  // the request's log summary
  std::string FExpectedGateCode;
  std::int32_t FLanType = -1;
  bool FNoSysType = false;
  std::string FWmZuot;      // [KESTRIM] WMZUOT
  bool FUseKcDesk = false;  // [KESTRIM] USEKCDESK
  pugi::xml_document FRequestDoc;
  pugi::xml_document FReplyDoc;
  pugi::xml_node FReplyData;  // the reply's `data` element
  std::string FDevName;       // terminal number of gate line 1
  std::string FTerminal;
  std::vector<std::string> FPayOpenLines;
  std::vector<std::string> FPayOrderLines;
  std::vector<platform::text::GbkText> FGateRequest;
  std::vector<platform::text::GbkText> FGateReply;
  PadMessages FPadMessages;
  bool FLongSocket = false;
  bool FSendClose = false;
  bool FDelSend = false;
  std::string FReplyEncoding;
  bool FTablet = false;
  std::string FScaleLarge = "1";
  std::string FScaleMid = "1";
  std::int64_t FStoreNo = 0;
  std::string FDownload;  // bytes of a file sent raw instead of a reply

 private:
  void NewReplyDocument();
  const CommandEntry* FindCommand(std::string_view name) const;
  const CommandEntry* FindGateCode(std::string_view code) const;
  bool IsLocal(const CommandEntry& entry) const;

  gateway::data::TMobileMgr& devices_;
  std::span<const CommandEntry> table_;
  std::string request_encoding_;
};

}  // namespace gateway::protocol
