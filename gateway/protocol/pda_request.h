// PdaRequest: what belongs to one handheld request in the protocol engine:
// the request's root attributes and documents, the reply nodes and text, the
// gate lines sent and answered, the expected echo, the log summary, the pay
// scratch lists and a download. Texts are UTF-8; gate lines are GBK. The
// request cycle makes one per request and hands it to the engine and its
// handlers; one thread, never shared.
#pragma once

#include <cstdint>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/protocol/login_guard.h"
#include "platform/text/gbk_text.h"

namespace gateway::protocol {

class PdaRequest {
 public:
  // A request of the handheld at `peer_ip`: empty reply text and summary,
  // empty pay scratch lists, no download.
  explicit PdaRequest(std::string_view peer_ip = {});
  PdaRequest(const PdaRequest&) = delete;
  PdaRequest& operator=(const PdaRequest&) = delete;

  // A new reply document: the declaration (with FReplyEncoding when set),
  // the root `vorlink ack="1" cmd="ack"` and its `data` element in
  // FReplyData.
  void StartReply();

  // Serialises FReplyDoc into FReplyText; `reply_data` (may be null) decides
  // the root's `ack` and `cmd`. A tablet's `query` is scrambled.
  void WriteReply(pugi::xml_node reply_data);

  // FReplyText without the indentation runs of nine, six or three blanks
  // before a '<'.
  std::string GetReplyText() const;

  // Replaces the children of `reply_data` by the error reply carrying
  // `message` (FSummary becomes the message); a message of 40 GBK bytes or
  // more is described with a blank after its first 40 (39 when byte 40
  // begins a double-byte character), or before a number or code of ASCII
  // letters, digits and "*._-" that it would split (none when a blank stands
  // there already). Returns `reply_data`.
  pugi::xml_node AddErrorReply(pugi::xml_node reply_data,
                               std::string_view message);
  // The failure reply with `code`; FSummary "操作异常，请检查后重试！" + FCmd.
  pugi::xml_node AddFailReply(pugi::xml_node reply_data, int code);

  // The request's root attributes and working values.
  std::string FUid;     // `UID`, trimmed of blanks and control characters
  std::string FDev;     // `dev`, the device kind
  std::string FPeerIP;  // the handheld's address
  // Where the request came from as a login binds a UID to it: the socket's
  // peer address, and the address the request named when it named one
  // (behind the reverse proxy every handheld comes from one address).
  std::string place;
  // The request named a UID that a login bound to another place: refused,
  // it is no request of that handheld (its pending reply stays).
  bool from_elsewhere = false;
  // The password check a login counted (login_command.cpp).
  PasswordCheck password_check;
  std::string FSeq;     // `seq`
  std::string FCmd;     // lower-cased, or decoded for tablets
  std::string FRawCmd;  // `cmd` as received
  std::string FReplyText;
  std::string FSummary;  // the request's log summary
  std::string FExpectedGateCode;
  std::int32_t FLanType = -1;
  bool FNoSysType = false;
  pugi::xml_document FRequestDoc;
  pugi::xml_document FReplyDoc;
  pugi::xml_node FReplyData;  // the reply's `data` element
  std::string FDevName;       // terminal number of gate line 1
  std::string FTerminal;
  std::vector<std::string> FPayOpenLines;
  std::vector<std::string> FPayOrderLines;
  std::vector<platform::text::GbkText> FGateRequest;
  std::vector<platform::text::GbkText> FGateReply;
  std::string FReplyEncoding;
  bool FTablet = false;
  std::string FDownload;         // bytes of a file sent raw instead of a reply
  std::string request_encoding;  // the request declaration's encoding
  // The request held a zero byte, or a reference to one ("&#0;"), read as a
  // blank: a field holding it is not what the handheld's user typed.
  bool zero_byte = false;
};

// Where a request came from as a login binds its UID (PdaRequest::place):
// the socket's peer address, which nobody else can send from, and after a
// blank the address the request named when it named another, which tells
// apart the handhelds behind one address (the reverse proxy's) but is
// whatever the sender wrote.
std::string PlaceOf(std::string_view socket_address,
                    std::string_view named_address);
// The socket's peer address of `place`.
std::string_view SocketAddressOf(std::string_view place);

}  // namespace gateway::protocol
