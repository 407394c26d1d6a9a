/*
 * Turns the handheld's guest commands into gate lines, and the back-end's answers into XML
 * replies; four other commands are answered on the spot. Each relayed handler is called twice.
 * With a null reply_data it fills request.FGateRequest, FExpectedGateCode and FSummary and returns
 * a null node. With a reply_data it reads request.FGateReply through AnswerLine, JoinedAnswer and
 * gate::IsSuccessAnswer, then either fills the reply or refuses with the answer's text. The local
 * handlers fill reply_data or request.FDownload at once, from the menu list, the engine's pad
 * messages, the download folders or a fixed table.
 */
#include "gateway/protocol/customer_commands.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gate/gate_answer.h"
#include "gate/gate_line_builder.h"
#include "gateway/data/folder_files.h"
#include "gateway/data/menu_list.h"
#include "gateway/data/xml_nodes.h"
#include "gateway/protocol/command_lines.h"
#include "gateway/protocol/command_replies.h"
#include "gateway/protocol/text_scramble.h"
#include "platform/core/error.h"
#include "platform/files/atomic_file.h"
#include "platform/text/ascii_case.h"
#include "platform/text/cp936.h"
#include "platform/text/trim.h"

namespace gateway::protocol {
namespace {

using gate::GateLineBuilder;
using gate::LineKind;
using gateway::data::AddXmlChild;
using gateway::data::GetXmlChildText;
using gateway::data::GetXmlChildValue;
using platform::text::GbkText;
using platform::text::TrimSpaceAndControls;

// Line 1 with the terminal number (FTerminal) in place of the display name.
GbkText TerminalHeaderLine(const PdaRequest& request, std::string_view code) {
  // Used by savecust, pingj and game; call and share use GateHeaderLine instead, which the tests
  // show giving the same "CODE 012" shape for a plain pda request.
  return GateLineBuilder(code, LineKind::kHeader)
      .Set("code", code)
      .Set("terminal", request.FTerminal)
      .Build();
}

// One free-text line. An empty text still yields a line, so positional fields keep their places; a
// missing savecust field comes out as "".
GbkText TextLine(std::string_view code, std::string_view text) {
  return GateLineBuilder(code, LineKind::kText).Set("text", text).Build();
}

// The desk is the data's second child. The gate line gets it trimmed, while the summaries below
// quote the raw text.
std::string DeskOf(pugi::xml_node request_data) {
  return std::string(TrimSpaceAndControls(GetXmlChildText(request_data, 2)));
}

// savecust ----------------------------------------------------------------

pugi::xml_node BuildSaveCustRequest(PdaRequest& request,
                                    pugi::xml_node request_data) {
  // The summary quotes the untrimmed desk text, unlike the gate line.
  request.FSummary = "客户资料, 桌台[" + GetXmlChildText(request_data, 2) + "]";
  request.FGateRequest = {TerminalHeaderLine(request, "KHZL"),
                          GateLineBuilder("KHZL", LineKind::kHead)
                              .Set("desk", DeskOf(request_data))
                              .Build()};
  // Eight text lines always follow in this fixed order, so the back-end reads each field by
  // position. A field absent from the request gives an empty line, making ten lines in all.
  for (const char* name :
       {"num", "sex", "age", "xfcc", "area", "job", "intent", "interest"}) {
    request.FGateRequest.push_back(
        TextLine("KHZL", GetXmlChildValue(request_data, name)));
  }
  // Recorded on the request next to the lines; the reply half below checks the answer against the
  // same literal code.
  request.FExpectedGateCode = "KHZL";
  return {};
}

// The summary is cleared first. A refusal leaves it as the joined answer, and a success leaves it
// as just ", 成功".
pugi::xml_node BuildSaveCustReply(PdaRequest& request,
                                  pugi::xml_node reply_data) {
  request.FSummary.clear();
  if (!gate::IsSuccessAnswer("KHZL", request.FGateReply)) {
    request.FSummary = JoinedAnswer(request);
    return RefuseAnswer(request, reply_data, request.FSummary);
  }
  AddXmlChild(reply_data, "msg", "资料保存成功");
  request.FSummary += ", 成功";
  return reply_data;
}

// pingj -------------------------------------------------------------------

pugi::xml_node BuildPingjRequest(PdaRequest& request,
                                 pugi::xml_node request_data) {
  request.FSummary = "客户评价, 桌台[" + GetXmlChildText(request_data, 2) + "]";
  request.FGateRequest = {
      TerminalHeaderLine(request, "KHPJ"),
      GateLineBuilder("KHPJ", LineKind::kHead)
          .Set("desk", DeskOf(request_data))
          .Set("overall", GetXmlChildValue(request_data, "ztpf"))
          .Set("taste", GetXmlChildValue(request_data, "kouw"))
          .Set("service", GetXmlChildValue(request_data, "fwzl"))
          .Set("setting", GetXmlChildValue(request_data, "cthj"))
          .Build(),
      TextLine("KHPJ", GetXmlChildValue(request_data, "yjjy"))};
  request.FExpectedGateCode = "KHPJ";
  return {};
}

// call --------------------------------------------------------------------

pugi::xml_node BuildCallRequest(PdaRequest& request,
                                pugi::xml_node request_data) {
  request.FSummary = "服务呼叫, 桌台编号:" + GetXmlChildText(request_data, 2);
  // The head line carries the handheld's UID after the desk.
  request.FGateRequest = {GateHeaderLine(request, "HJ"),
                          GateLineBuilder("HJ", LineKind::kHead)
                              .Set("desk", DeskOf(request_data))
                              .Set("uid", request.FUid)
                              .Build()};
  for (const char* name : {"param1", "state"}) {
    const std::string text = GetXmlChildValue(request_data, name);
    if (!text.empty()) request.FGateRequest.push_back(TextLine("HJ", text));
  }
  request.FExpectedGateCode = "HJ";
  return {};
}

// share -------------------------------------------------------------------

pugi::xml_node BuildShareRequest(PdaRequest& request,
                                 pugi::xml_node request_data) {
  // The summary starts with a blank and keeps the raw operator and desk texts. The reply half
  // appends the answer to it.
  request.FSummary = " 分享, 操作员[" + GetXmlChildText(request_data, 1) + "]" +
                     ", 桌台[" + GetXmlChildText(request_data, 2) + "]";
  request.FGateRequest = {
      GateHeaderLine(request, "FENX"),
      GateLineBuilder("FENX", LineKind::kHead)
          .Set("desk", DeskOf(request_data))
          .Set("param2", GetXmlChildValue(request_data, "param2"))
          .Build(),
      TextLine("FENX", GetXmlChildValue(request_data, "param1"))};
  request.FExpectedGateCode = "FENX";
  return {};
}

// The request-time summary gets the joined answer appended, and on a refusal that whole text
// becomes the error message. On success the reply echoes the raw first and second children of the
// request as waiter and desk.
pugi::xml_node BuildShareReply(PdaRequest& request, pugi::xml_node request_data,
                               pugi::xml_node reply_data) {
  request.FSummary += JoinedAnswer(request);
  if (!gate::IsSuccessAnswer("FENX", request.FGateReply)) {
    return request.AddErrorReply(reply_data, request.FSummary);
  }
  AddXmlChild(reply_data, "waiterid", GetXmlChildText(request_data, 1));
  AddXmlChild(reply_data, "deskid", GetXmlChildText(request_data, 2));
  return reply_data;
}

// game --------------------------------------------------------------------

pugi::xml_node BuildGameRequest(PdaRequest& request,
                                pugi::xml_node request_data) {
  // The operator (first child) appears only in the summary; the gate lines carry just the terminal
  // header and the desk.
  request.FSummary = "读取二维码, 操作员[" + GetXmlChildText(request_data, 1) +
                     "]" + ", 桌台[" + GetXmlChildText(request_data, 2) + "]";
  request.FGateRequest = {TerminalHeaderLine(request, "GAME"),
                          GateLineBuilder("GAME", LineKind::kHead)
                              .Set("desk", DeskOf(request_data))
                              .Build()};
  request.FExpectedGateCode = "GAME";
  return {};
}

// At most the first `bytes` bytes of a UTF-8 text, on a character boundary.
std::string CutUtf8(std::string_view text, std::size_t bytes) {
  // A cut is needed only when the text is longer than the limit. Otherwise it is returned whole.
  if (text.size() <= bytes) return std::string(text);
  // Steps back while the byte at the cut is a UTF-8 continuation byte (10xxxxxx), so the cut lands
  // before a lead byte. For "点餐" (3 bytes each) and bytes=4, text[4] is a continuation byte, so
  // the cut moves to 3 and the result is "点".
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80)
    --bytes;
  return std::string(text.substr(0, bytes));
}

pugi::xml_node BuildGameReply(PdaRequest& request, pugi::xml_node reply_data) {
  // stat is "1" only when the answer's line at index 1 (the second line) starts with "2". A
  // refusal text there gives "0".
  AddXmlChild(reply_data, "stat",
              AnswerLine(request, 1).starts_with("2") ? "1" : "0");
  // With two lines or fewer there are no codes, and the reply is the stat alone.
  if (request.FGateReply.size() <= 2) return reply_data;
  // "url|url,name|..."
  const std::string items = AnswerLine(request, 2);
  std::size_t start = 0;
  while (true) {
    const std::size_t bar = items.find('|', start);
    // When no bar remains, bar - start wraps to a huge count and substr takes the rest of the
    // text. Two bars in a row give an empty item, and so an empty url element.
    const std::string item = items.substr(start, bar - start);
    const std::size_t comma = item.find(',');
    // The part before the first comma is the url. Without a comma the whole item is the url and no
    // name attribute is added.
    pugi::xml_node url = AddXmlChild(reply_data, "url", item.substr(0, comma));
    if (comma != std::string::npos) {
      // The name is capped at 255 bytes on a character boundary by CutUtf8.
      url.append_attribute("name") =
          CutUtf8(std::string_view(item).substr(comma + 1), 255).c_str();
    }
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return reply_data;
}

// getfile -----------------------------------------------------------------

std::filesystem::path DownloadPath(std::string_view folder,
                                   std::string_view name) {
  // An empty result means the name was not accepted for that folder. Throwing here ends the
  // handler before request.FDownload is set.
  const auto path = gateway::data::FolderFilePath(folder, name);
  if (!path) {
    throw platform::core::IoError("文件名不合法: " + std::string(name));
  }
  return *path;
}

bool ContainsAny(const std::string& text,
                 std::initializer_list<std::string_view> parts) {
  // A plain substring test against each part; an empty list gives false.
  return std::any_of(parts.begin(), parts.end(), [&text](std::string_view p) {
    return text.find(p) != std::string::npos;
  });
}

}  // namespace

pugi::xml_node AnswerSaveCust(TPDAClient& /*engine*/, PdaRequest& request,
                              pugi::xml_node request_data,
                              pugi::xml_node reply_data) {
  // A null reply_data marks the first, request-building call; a real node marks the answer call.
  return reply_data ? BuildSaveCustReply(request, reply_data)
                    : BuildSaveCustRequest(request, request_data);
}

pugi::xml_node AnswerPingj(TPDAClient& /*engine*/, PdaRequest& request,
                           pugi::xml_node request_data,
                           pugi::xml_node reply_data) {
  if (!reply_data) return BuildPingjRequest(request, request_data);
  // Reached on every answer, success or not. The summary becomes the joined answer and is refused
  // as the message.
  request.FSummary = JoinedAnswer(request);
  return RefuseAnswer(request, reply_data, request.FSummary);
}

pugi::xml_node AnswerCall(TPDAClient& /*engine*/, PdaRequest& request,
                          pugi::xml_node request_data,
                          pugi::xml_node reply_data) {
  if (!reply_data) return BuildCallRequest(request, request_data);
  // The second answer line is the message. RefuseAnswer's returned node is not used: reply_data is
  // returned after the line is appended to the request-time summary.
  const std::string line2 = AnswerLine(request, 1);
  RefuseAnswer(request, reply_data, line2);
  request.FSummary += line2;
  return reply_data;
}

pugi::xml_node AnswerShare(TPDAClient& /*engine*/, PdaRequest& request,
                           pugi::xml_node request_data,
                           pugi::xml_node reply_data) {
  return reply_data ? BuildShareReply(request, request_data, reply_data)
                    : BuildShareRequest(request, request_data);
}

pugi::xml_node AnswerGame(TPDAClient& /*engine*/, PdaRequest& request,
                          pugi::xml_node request_data,
                          pugi::xml_node reply_data) {
  return reply_data ? BuildGameReply(request, reply_data)
                    : BuildGameRequest(request, request_data);
}

pugi::xml_node AnswerSetCaipu(TPDAClient& /*engine*/, PdaRequest& request,
                              pugi::xml_node request_data,
                              pugi::xml_node reply_data) {
  const std::string menu_id = GetXmlChildText(request_data, 1);
  request.FSummary = "设置菜谱 " + menu_id;
  // The list is replaced before the check, so a failed setcaipu still leaves the newly built list
  // in place.
  gateway::data::SetMenuList(std::make_unique<gateway::data::TMenuList>());
  // The menu always ends with its custom dish; a menu of that alone is empty.
  const gateway::data::TMenuList& menu = gateway::data::MenuList();
  if (menu.Count() <= 1) {
    // 117 is the failure code sent to the handheld. The test shows it arriving with the describe
    // text "操作异常，请检查后重试！".
    request.AddFailReply(reply_data, 117);
    request.FSummary = "设置菜谱 " + menu_id + "失败!";
    return reply_data;
  }
  AddXmlChild(reply_data, "caipuid", menu_id);
  request.FSummary = "设置菜谱 " + menu_id + "完成!";
  return reply_data;
}

pugi::xml_node AnswerHtmcx(TPDAClient& engine, PdaRequest& request,
                           pugi::xml_node request_data,
                           pugi::xml_node reply_data) {
  const std::string desk = GetXmlChildValue(request_data, "deskid");
  request.FSummary = "桌台[" + desk + "]短信轮训";
  // Take hands the desk's notice over and removes it, so a second poll for the same desk gets
  // none. An absent notice yields an empty encrypt element.
  const std::optional<std::string> notice = engine.FPadMessages().Take(desk);
  if (notice) request.FSummary += ", " + *notice;
  AddXmlChild(reply_data, "encrypt", notice.value_or(""));
  return reply_data;
}

pugi::xml_node AnswerGetFile(TPDAClient& /*engine*/, PdaRequest& request,
                             pugi::xml_node request_data,
                             pugi::xml_node reply_data) {
  // The file name is the fourth child and the kind the fifth.
  const std::string name = GetXmlChildText(request_data, 4);
  const std::string kind = GetXmlChildText(request_data, 5);
  const std::string lower = platform::text::ToLowerAscii(name);
  request.FSummary = "升级文件:" + name;
  // A UTF-8 reply asking for a name containing ".txt" in any case gets the CaipPic file converted
  // from GBK to UTF-8, whatever the kind. A GBK request gets it through the kind branches
  // unchanged.
  if (request.FReplyEncoding == "UTF-8" &&
      lower.find(".txt") != std::string::npos) {
    request.FDownload = platform::text::FromGbk(
        GbkText(platform::files::ReadFile(DownloadPath("CaipPic", name))));
  } else if (kind == "bmp") {
    // Each kind reads from its own folder: bmp from CaipPic, png from Skins, mpg from media. Any
    // other kind reads nothing.
    request.FDownload =
        platform::files::ReadFile(DownloadPath("CaipPic", name));
  } else if (kind == "png") {
    request.FDownload = platform::files::ReadFile(DownloadPath("Skins", name));
  } else if (kind == "mpg") {
    request.FDownload = platform::files::ReadFile(DownloadPath("media", name));
  }
  // A tablet's pictures go with their head scrambled under its own UID.
  if (request.FTablet && kind == "bmp" &&
      !ContainsAny(lower, {"m.txt", "c.txt", "legal.xml", ".mp4"})) {
    // Only the first 1024 bytes, or the whole file when shorter, are scrambled with the GBK bytes
    // of the UID. A 1500-byte picture keeps its last 476 bytes as they are.
    const std::size_t head =
        std::min<std::size_t>(request.FDownload.size(), 1024);
    request.FDownload.replace(
        0, head,
        ScrambleStr(std::string_view(request.FDownload).substr(0, head),
                    platform::text::ToGbk(request.FUid).bytes()));
  }
  request.FSummary += ",大小" + std::to_string(request.FDownload.size());
  return reply_data;
}

pugi::xml_node AnswerGetUpdateList(TPDAClient& /*engine*/, PdaRequest& request,
                                   pugi::xml_node /*request_data*/,
                                   pugi::xml_node reply_data) {
  struct FileRow {
    const char* fid;
    const char* fname;
    const char* fsize;
  };
  // The list is fixed: the same four rows are sent on every call, and the request data is ignored.
  static constexpr std::array<FileRow, 4> kFiles = {{
      {"测试1", "zenopPda.exe", "985088"},
      {"测试2", "zenopce.exe", "972800"},
      {"问题队部随3", "zenop.gif", "1525"},
      {"问题sdf队部随3", "start.dat", "193014"},
  }};
  request.FSummary = " 取文件列表";
  // An empty list element comes first, and the file elements follow as its siblings, not as its
  // children.
  AddXmlChild(reply_data, "list", "");
  for (const FileRow& row : kFiles) {
    pugi::xml_node file = AddXmlChild(reply_data, "file", "");
    AddXmlChild(file, "fid", row.fid);
    AddXmlChild(file, "down", "yes");
    AddXmlChild(file, "fname", row.fname);
    AddXmlChild(file, "fsize", row.fsize);
    // Every row carries the same date and down=yes.
    AddXmlChild(file, "fdate", "200412250001");
  }
  return reply_data;
}

}  // namespace gateway::protocol
