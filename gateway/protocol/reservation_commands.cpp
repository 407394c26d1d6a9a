/*
 * Answers four reservation commands in two passes each: with a null `reply_data` an Answer
 * function fills `request.FGateRequest` with gate lines, sets `FExpectedGateCode` and the summary,
 * and returns a null node; with `reply_data` set it reads `request.FGateReply` and fills the
 * reply. Reply values are taken from fixed column ranges of answer lines through `ReplyField`, or
 * from whole trimmed lines through `AnswerLine`. When the YDDD or YD answer is not a success,
 * `RefuseAnswer` turns the joined answer into the reply. A successful arrival clears the room
 * states, and a successful new reservation saves the current device under the engine's request
 * lock.
 */
#include "gateway/protocol/reservation_commands.h"

#include <ctime>
#include <string>
#include <string_view>

#include "gate/gate_answer.h"
#include "gate/gate_line_builder.h"
#include "gateway/data/base_table.h"
#include "gateway/data/menu_list.h"
#include "gateway/data/xml_nodes.h"
#include "gateway/data/zuot_list.h"
#include "gateway/protocol/command_lines.h"
#include "gateway/protocol/command_replies.h"
#include "platform/text/trim.h"

namespace gateway::protocol {
namespace {

using gate::GateLineBuilder;
using gate::LineKind;
using gateway::data::AddXmlChild;
using gateway::data::GetXmlChildNode;
using gateway::data::GetXmlChildText;
using gateway::data::GetXmlChildValue;
using platform::text::TrimSpaceAndControls;

// Appends rather than replaces, so each name should be set once per node; pugixml keeps a second
// attribute of the same name beside the first.
void SetAttr(pugi::xml_node node, const char* name, const std::string& value) {
  node.append_attribute(name) = value.c_str();
}

// yudquery ----------------------------------------------------------------

pugi::xml_node BuildYudQueryRequest(PdaRequest& request,
                                    pugi::xml_node request_data) {
  // `param1` may hold two filters joined by ",,": "abc,,def" gives filter "abc" and second filter
  // "def". Only the first ",," splits, so any later one stays in the second filter; without ",,"
  // the second filter is empty.
  std::string filter = GetXmlChildValue(request_data, "param1");
  std::string second_filter;
  if (const std::size_t at = filter.find(",,"); at != std::string::npos) {
    second_filter = filter.substr(at + 2);
    filter.resize(at);
  }
  std::string date = GetXmlChildValue(request_data, "param2");
  // Every '-' is removed from `param2` before the date goes to the gate line and the summary.
  std::erase(date, '-');
  request.FGateRequest = {
      GateHeaderLine(request, "YDHZ"),
      GateLineBuilder("YDHZ", LineKind::kHead)
          .Set("date", date)
          .Set("uid", request.FUid)
          .Build(),
      GateLineBuilder("YDHZ", LineKind::kExtra).Set("filter", filter).Build(),
      GateLineBuilder("YDHZ", LineKind::kText)
          .Set("text", second_filter)
          .Build()};
  request.FExpectedGateCode = "YDHZ";
  request.FSummary = "预定信息[" + date;
  return {};
}

pugi::xml_node BuildYudQueryReply(PdaRequest& request,
                                  pugi::xml_node reply_data) {
  std::string message = "无内容";
  request.FSummary = "R1无内容";
  if (request.FGateReply.size() >= 2) {
    message = AnswerLine(request, 1);
    request.FSummary = message;
  }
  struct Column {
    const char* name;
    std::size_t first, last;
  };
  // `ydlx` and `dwmc` share columns 41–48, and `deskid` and `deskname` share 69–73, so each pair
  // gets the same text. Columns 1–12 of the line become the element's text.
  static constexpr Column kColumns[] = {
      {"grmc", 13, 28},   {"lxdh", 29, 40},     {"ydlx", 41, 48},
      {"dwmc", 41, 48},   {"rens", 49, 51},     {"jcsj", 52, 68},
      {"deskid", 69, 73}, {"deskname", 69, 73}, {"isrx", 74, 75},
      {"ydsj", 76, 92},   {"amt", 93, 101},     {"beiz", 102, 141}};
  for (std::size_t i = 2; i < request.FGateReply.size(); ++i) {
    if (TrimSpaceAndControls(request.FGateReply[i].view()).size() <= 5) {
      continue;
    }
    pugi::xml_node yud =
        AddXmlChild(reply_data, "yud", ReplyField(request, i, 1, 12));
    for (const Column& column : kColumns) {
      SetAttr(yud, column.name,
              ReplyField(request, i, column.first, column.last));
    }
  }
  if (!message.empty()) AddXmlChild(reply_data, "msg", message);
  return reply_data;
}

// yudinfo -----------------------------------------------------------------

pugi::xml_node BuildYudInfoRequest(PdaRequest& request,
                                   pugi::xml_node request_data) {
  // The desk is trimmed for the gate line but kept untrimmed in the summary.
  const std::string desk = GetXmlChildText(request_data, 5);
  request.FGateRequest = {GateHeaderLine(request, "THYD"),
                          GateLineBuilder("THYD", LineKind::kHead)
                              .Set("desk", TrimSpaceAndControls(desk))
                              .Set("uid", request.FUid)
                              .Build()};
  request.FExpectedGateCode = "THYD";
  request.FSummary = "预定信息[" + desk;
  return {};
}

// The marker of a dish line: "%" from its second character on marks a set
// item; "!!", "!" and "$" the way it is served.
void MarkDishRow(pugi::xml_node row, const std::string& marker) {
  // Only the second character onward is searched, so the marker's first character never counts: "
  // %!!" gives Exp="1" and fs="4", while "%" alone gives nothing.
  const auto has = [&marker](std::string_view part) {
    return marker.size() > 1 && marker.find(part, 1) != std::string::npos;
  };
  if (has("%")) SetAttr(row, "Exp", "1");
  // "!!" is tested before "!" because a marker holding "!!" also holds "!"; only one `fs` value is
  // set, in the order "!!", "!", "$".
  if (has("!!")) {
    SetAttr(row, "fs", "4");
  } else if (has("!")) {
    SetAttr(row, "fs", "1");
  } else if (has("$")) {
    SetAttr(row, "fs", "7");
  }
}

pugi::xml_node BuildYudInfoReply(PdaRequest& request,
                                 pugi::xml_node request_data,
                                 pugi::xml_node reply_data) {
  request.FSummary = AnswerLine(request, 1);
  if (request.FGateReply.size() <= 5) return reply_data;
  const std::string desk = GetXmlChildText(request_data, 5);
  const auto line = [&request](std::size_t index) {
    return std::string(TrimSpaceAndControls(AnswerLine(request, index)));
  };
  pugi::xml_node yud =
      AddXmlChild(reply_data, "yud", GetXmlChildText(request_data, 4));
  SetAttr(yud, "deskid", desk);
  SetAttr(yud, "dwmc", line(1));
  SetAttr(yud, "lxdh", line(2));
  SetAttr(yud, "ydsj", line(3));
  SetAttr(yud, "grmc", line(1));
  SetAttr(yud, "jcsj", line(4));
  SetAttr(yud, "rens", line(5));
  AddXmlChild(reply_data, "bz", "");
  pugi::xml_node desk_node = AddXmlChild(reply_data, "desk", "");
  SetAttr(AddXmlChild(desk_node, "row", desk), "rens", line(5));
  pugi::xml_node dishes = AddXmlChild(reply_data, "caip", "");
  // Each answer line from 6 on is one dish: code in columns 1–5, quantity 6–9, marker 14–17,
  // flavours 18–57.
  for (std::size_t i = 6; i < request.FGateReply.size(); ++i) {
    pugi::xml_node row =
        AddXmlChild(dishes, "row", ReplyField(request, i, 1, 5));
    SetAttr(row, "qty", ReplyField(request, i, 6, 9));
    SetAttr(row, "kw", ReplyField(request, i, 18, 57));
    MarkDishRow(row, ReplyField(request, i, 14, 17));
  }
  return reply_data;
}

// yudopen -----------------------------------------------------------------

pugi::xml_node BuildYudOpenRequest(PdaRequest& request,
                                   pugi::xml_node request_data) {
  const std::string number = GetXmlChildText(request_data, 4);
  const std::string desk = GetXmlChildText(request_data, 5);
  const std::string desk_field(TrimSpaceAndControls(desk));
  // When the trimmed desk is empty, the head line carries the reservation number instead; the dish
  // lines still carry the trimmed desk, empty or not.
  request.FGateRequest = {
      GateHeaderLine(request, "YDDD"),
      GateLineBuilder("YDDD", LineKind::kHead)
          .Set("desk", desk_field.empty() ? number : desk_field)
          .Set("uid", request.FUid)
          .Build(),
      GateLineBuilder("YDDD", LineKind::kExtra)
          .Set("param3", GetXmlChildValue(request_data, "param3"))
          .Set("param4", GetXmlChildValue(request_data, "param4"))
          .Build()};
  request.FExpectedGateCode = "YDDD";
  request.FSummary = "预定抵达" + desk;
  // The pre-ordered dishes the menu holds; others are left out.
  const gateway::data::TMenuList& menu = gateway::data::MenuList();
  // Dishes are the element children of request child 7, keyed by their text; a key the menu does
  // not hold (`IndexOfKey` < 0) is dropped without a note in the reply.
  const pugi::xml_node dishes = GetXmlChildNode(request_data, 7);
  for (pugi::xml_node dish = dishes.first_child(); dish;
       dish = dish.next_sibling()) {
    if (dish.type() != pugi::node_element) continue;
    const std::string key = dish.text().get();
    if (menu.IndexOfKey(key) < 0) continue;
    request.FGateRequest.push_back(
        GateLineBuilder("YDDD", LineKind::kDish)
            .Set("desk", desk_field)
            .Set("dish_code", key)
            .Set("quantity", dish.attribute("qty").value())
            .Set("flavours", dish.attribute("kw").value())
            .Set("fs", dish.attribute("fs").value())
            .Build());
  }
  return {};
}

pugi::xml_node BuildYudOpenReply(PdaRequest& request,
                                 pugi::xml_node request_data,
                                 pugi::xml_node reply_data) {
  // The joined answer serves as both the summary and, on failure, the refusal message.
  request.FSummary = JoinedAnswer(request);
  if (!gate::IsSuccessAnswer("YDDD", request.FGateReply)) {
    return RefuseAnswer(request, reply_data, request.FSummary);
  }
  // The arrival ends the rooms' recorded states.
  gateway::data::GetZuotList().ClearStates();
  const std::string desk = GetXmlChildText(request_data, 5);
  AddXmlChild(reply_data, "xiaofid", desk);
  AddXmlChild(reply_data, "deskid", desk);
  return reply_data;
}

// addyud ------------------------------------------------------------------

// A new reservation's number: the packed local date-time as a signed
// decimal, its last 8 characters.
std::string NewReservationNumber() {
  const std::string text =
      std::to_string(gateway::data::DosDateTime(std::time(nullptr)));
  // A packed value of eight characters or fewer is used whole.
  return text.size() > 8 ? text.substr(text.size() - 8) : text;
}

pugi::xml_node BuildAddYudRequest(PdaRequest& request,
                                  pugi::xml_node request_data) {
  std::string number = GetXmlChildText(request_data, 4);
  // When the request carries no reservation number, one is made from the current time.
  if (number.empty()) number = NewReservationNumber();
  const std::string guest = GetXmlChildValue(request_data, "grmc");
  request.FGateRequest = {
      GateHeaderLine(request, "YD"),
      GateLineBuilder("YD", LineKind::kHead)
          .Set("desk", TrimSpaceAndControls(GetXmlChildText(request_data, 5)))
          .Set("uid", request.FUid)
          .Build(),
      GateLineBuilder("YD", LineKind::kExtra)
          .Set("number", number)
          .Set("guest_name", guest)
          .Set("phone", GetXmlChildValue(request_data, "lxdh"))
          .Set("kind", GetXmlChildValue(request_data, "ydlx"))
          .Set("guests", GetXmlChildValue(request_data, "rens"))
          .Set("arrival", GetXmlChildValue(request_data, "jcsj"))
          .Set("remark", GetXmlChildValue(request_data, "beiz"))
          .Build()};
  request.FExpectedGateCode = "YD";
  request.FSummary = "客户预订[" + guest;
  return {};
}

// The caller must hold the engine's request lock, which `SaveCurrentDevice` relies on.
pugi::xml_node BuildAddYudReply(TPDAClient& engine, PdaRequest& request,
                                pugi::xml_node request_data,
                                pugi::xml_node reply_data)
    QV_REQUIRES(engine.request_lock()) {
  request.FSummary = JoinedAnswer(request);
  if (!gate::IsSuccessAnswer("YD", request.FGateReply)) {
    return RefuseAnswer(request, reply_data, request.FSummary);
  }
  pugi::xml_node desk =
      AddXmlChild(reply_data, "desk", GetXmlChildText(request_data, 5));
  // The waiter comes from request child 1, and the bill attribute is always empty.
  SetAttr(desk, "waiter", GetXmlChildText(request_data, 1));
  SetAttr(desk, "bill", "");
  AddXmlChild(reply_data, "msg", AnswerLine(request, 1));
  SaveCurrentDevice(engine, request);
  return reply_data;
}

}  // namespace

// A null `reply_data` means the request pass, which returns a null node; a set one means the reply
// pass over the gate's answer.
pugi::xml_node AnswerYudQuery(TPDAClient& /*engine*/, PdaRequest& request,
                              pugi::xml_node request_data,
                              pugi::xml_node reply_data) {
  return reply_data ? BuildYudQueryReply(request, reply_data)
                    : BuildYudQueryRequest(request, request_data);
}

pugi::xml_node AnswerYudInfo(TPDAClient& /*engine*/, PdaRequest& request,
                             pugi::xml_node request_data,
                             pugi::xml_node reply_data) {
  return reply_data ? BuildYudInfoReply(request, request_data, reply_data)
                    : BuildYudInfoRequest(request, request_data);
}

pugi::xml_node AnswerYudOpen(TPDAClient& /*engine*/, PdaRequest& request,
                             pugi::xml_node request_data,
                             pugi::xml_node reply_data) {
  return reply_data ? BuildYudOpenReply(request, request_data, reply_data)
                    : BuildYudOpenRequest(request, request_data);
}

pugi::xml_node AnswerAddYud(TPDAClient& engine, PdaRequest& request,
                            pugi::xml_node request_data,
                            pugi::xml_node reply_data) {
  return reply_data
             ? BuildAddYudReply(engine, request, request_data, reply_data)
             : BuildAddYudRequest(request, request_data);
}

}  // namespace gateway::protocol
