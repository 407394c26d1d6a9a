/*
 * Handles the `deskstate` command in two passes, chosen by whether a reply node is given. Without
 * one, BuildRequest sets the summary and the expected gate code "ZZSX" and writes two gate lines.
 * With one, BuildReply turns a refusing back-end into the error reply. Otherwise it reads lines
 * from the gate answer, or from the desk-state table when "ZZSX" was not expected. It clears every
 * state in the shared room list, maps each line to a desk of that list, stores its state, and
 * appends a `desk` element for each desk that is not free.
 */
#include "gateway/protocol/desk_state_command.h"

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "gate/gate_answer.h"
#include "gate/gate_line_builder.h"
#include "gateway/data/base_table.h"
#include "gateway/data/xml_nodes.h"
#include "gateway/data/zuot_list.h"
#include "gateway/protocol/command_lines.h"
#include "platform/text/cp936.h"
#include "platform/text/fixed_width.h"

namespace gateway::protocol {
namespace {

using gateway::data::AddXmlChild;
using gateway::data::TableField;
using platform::text::GbkText;

// Gate code used for the header line, the head line, the expected reply code and the refusal
// checks.
constexpr std::string_view kCode = "ZZSX";
// Path of the desk-state table, read only when the request did not expect a "ZZSX" answer.
constexpr std::string_view kStateTable = "txt\\餐台状态表.TXT";

// One desk-state line cut into text fields; S is the 1-based column where the fields start, which
// depends on how the desk was found.
struct DeskLine {
  std::string desk;
  std::string state_word;  // S to S+9
  std::string state_code;  // S+10 to S+11
  std::string f7;          // S+12 to S+16
  std::string f6;          // S+17 to S+36
  std::string f9;          // S+37 to S+42
};

// The desk ends at the first run of blanks when the first blank stands in
// column 2, 3 or 4 and the fields follow that run; otherwise the desk is
// columns 1-4 and the fields start at column 5.
DeskLine ReadDeskLine(const GbkText& line) {
  // The layout is decided on raw GBK bytes, so one Chinese character counts as two columns.
  const std::string& bytes = line.bytes();
  DeskLine out;
  std::size_t first_field = 5;  // 1-based
  const std::size_t blank = bytes.find(' ');
  // `blank` is 0-based: 1 to 3 means columns 2 to 4; npos, a leading blank or a later blank fall
  // back to fixed columns (e.g. "0020开台" has no blank and gives desk "0020").
  if (blank >= 1 && blank <= 3) {
    out.desk = platform::text::FromGbk(GbkText(bytes.substr(0, blank)));
    std::size_t after = blank;
    while (after < bytes.size() && bytes[after] == ' ') ++after;
    // Turns the 0-based index after the blanks into a 1-based column: for "12  开台", blank is 2,
    // after is 4 and the fields start at column 5.
    first_field = after + 1;
  } else {
    out.desk = TableField(line, 1, 4);
  }
  const std::size_t s = first_field;
  out.state_word = TableField(line, s, s + 9);
  out.state_code = TableField(line, s + 10, s + 11);
  out.f7 = TableField(line, s + 12, s + 16);
  out.f6 = TableField(line, s + 17, s + 36);
  out.f9 = TableField(line, s + 37, s + 42);
  return out;
}

// "总" in one of the first two lines longer than 30 bytes: the summary.
bool IsSummaryLine(const GbkText& line, std::size_t index) {
  return index < 2 && line.size() > 30 &&
         platform::text::FromGbk(line).find("总") != std::string::npos;
}

bool Has(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

void SetAttr(pugi::xml_node node, const char* name, const std::string& value) {
  node.append_attribute(name) = value.c_str();
}

// Returns a null node, so only the gate lines and request fields are produced.
pugi::xml_node BuildRequest(PdaRequest& request) {
  request.FSummary = "桌台状态刷新";
  request.FExpectedGateCode = std::string(kCode);
  request.FGateRequest = {
      GateHeaderLine(request, kCode),
      gate::GateLineBuilder(kCode, gate::LineKind::kHead)
          .Set("device_id", DeviceIdOfUid(request.FUid))
          .Build(),
  };
  return {};
}

pugi::xml_node BuildReply(TPDAClient& engine, PdaRequest& request,
                          pugi::xml_node reply_data) {
  const bool from_gate = request.FExpectedGateCode == kCode;
  // Returned before ClearStates, so a refusing back-end leaves the states already stored
  // untouched.
  if (from_gate && (gate::IsNotEnabledAnswer(request.FGateReply, kCode) ||
                    gate::IsFailureAnswer(request.FGateReply))) {
    // A back-end without the command, or one that failed (its database
    // down), must not look like all desks free.
    return request.AddErrorReply(reply_data, AnswerLine(request, 1));
  }
  request.FSummary = "刷新";
  std::vector<GbkText> lines;
  if (from_gate) {
    if (!request.FGateReply.empty()) {
      // The first line of the answer echoes the code and device, so it is skipped; an empty answer
      // gives no lines.
      lines.assign(request.FGateReply.begin() + 1, request.FGateReply.end());
    }
  } else {
    lines = gateway::data::ReadBaseTable(kStateTable);
  }

  gateway::data::TZuotList& rooms = gateway::data::GetZuotList();
  // Cleared first so a desk missing from the answer ends with no state rather than its old one.
  rooms.ClearStates();
  std::string summary;
  try {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (IsSummaryLine(lines[i], i)) {
        summary = platform::text::FromGbk(lines[i]);
        continue;
      }
      const DeskLine line = ReadDeskLine(lines[i]);
      int room = rooms.IndexOfCode(line.desk);
      if (room < 0) {
        // A desk not found as written is retried left-padded with '0' to four bytes: "12" becomes
        // "0012".
        const std::string padded =
            platform::text::FromGbk(platform::text::PadLeftStr(
                platform::text::ToGbk(line.desk), 4, '0'));
        room = rooms.IndexOfCode(padded);
      }
      if (room < 0) continue;
      // The list's own code is used in the reply, so "12" is answered as "0012".
      const std::string desk = rooms.Items(room).Code;

      // "开台" wins over the reservation words, and those win over the free words. A word matching
      // none, empty included, gives state "6" and is echoed in f8.
      const bool taken = Has(line.state_word, "开台");
      const bool reserved = !taken && (Has(line.state_word, "预定") ||
                                       Has(line.state_word, "预订"));
      const bool free =
          !taken && !reserved &&
          (Has(line.state_word, "空闲") || Has(line.state_word, "空台"));
      if (free) {
        rooms.Items(room).State = "3";
        continue;
      }
      const std::string state = reserved ? "4" : "6";
      pugi::xml_node element = reply_data.append_child("desk");
      SetAttr(element, "f1", desk);
      // A non-empty state code replaces f2 only; the room list still gets "4" or "6".
      SetAttr(element, "f2", line.state_code.empty() ? state : line.state_code);
      SetAttr(element, "f3", desk);
      SetAttr(element, "f6", line.f6);
      SetAttr(element, "f7", line.f7);
      if (!taken && !reserved) SetAttr(element, "f8", line.state_word);
      SetAttr(element, "f9", line.f9);
      rooms.Items(room).State = state;
    }
  } catch (const std::exception&) {
    // An unreadable line ends the list; what was added stays.
  }
  // Scales are appended after the desks even when none was listed.
  AddXmlChild(reply_data, "ScaleMid", engine.FScaleMid());
  AddXmlChild(reply_data, "ScaleLarge", engine.FScaleLarge());
  if (!summary.empty()) AddXmlChild(reply_data, "msg", summary);
  return reply_data;
}

}  // namespace

pugi::xml_node AnswerDeskState(TPDAClient& engine, PdaRequest& request,
                               pugi::xml_node /*request_data*/,
                               pugi::xml_node reply_data) {
  // A null reply node means request mode.
  return reply_data ? BuildReply(engine, request, reply_data)
                    : BuildRequest(request);
}

}  // namespace gateway::protocol
