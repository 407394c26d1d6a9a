/*
 * Five member-card commands run through this code in two calls on the same PdaRequest, each
 * entered by an Answer* function that picks its half by whether reply_data is empty. The request
 * half reads the handheld's XML (the second child element holds the desk, the fourth and fifth
 * carry attributes), starts FSummary for the log, fills FGateRequest with a header line and
 * fixed-width GBK lines, records FExpectedGateCode and returns an empty node. The reply half reads
 * FGateReply. A refusal becomes the error reply; otherwise fields cut from fixed byte columns of
 * answer lines become `card`, `jies` or ticket elements, and FSummary is extended or replaced.
 */
#include "gateway/protocol/card_commands.h"

#include <optional>
#include <string>
#include <string_view>

#include "gate/gate_answer.h"
#include "gate/gate_line_builder.h"
#include "gateway/data/app_dir.h"
#include "gateway/data/xml_nodes.h"
#include "gateway/protocol/command_lines.h"
#include "gateway/protocol/command_replies.h"
#include "gateway/protocol/gate_numbers.h"
#include "gateway/protocol/mime_base64.h"
#include "platform/files/ini_file.h"
#include "platform/money/money_text.h"
#include "platform/text/cp936.h"
#include "platform/text/trim.h"

namespace gateway::protocol {
namespace {

using gate::GateLineBuilder;
using gate::LineKind;
using gateway::data::AddXmlChild;
using gateway::data::GetXmlChildAttr;
using gateway::data::GetXmlChildText;
using gateway::data::GetXmlChildValue;

// An amount of the handheld as the shortest decimal text; 0 when it is no
// amount (ParseHandheldAmount).
std::string AmountText(std::string_view text) {
  // ParseHandheldAmount yields an optional Money, and an unparsable text falls back to a default
  // Money. The tests show "abc" formatting as "0", "50.00" as "50" and "48.50" as "48.5".
  return platform::money::FormatMoney(
      ParseHandheldAmount(text).value_or(platform::money::Money()));
}

// A card answer that reports nothing done: a failure word anywhere, no line
// 2, or the back-end's "此功能未启用." for the code.
bool IsCardRefusal(const PdaRequest& request) {
  // Index 0 of FGateReply is the header line, so an answer of only "HYKK 012" has size 1 and is
  // refused here. FExpectedGateCode, set by the request half, lets IsNotEnabledAnswer match the
  // code-prefixed not-enabled text.
  const gate::GateLines& answer = request.FGateReply;
  return answer.size() < 2 || gate::HasFailureWord(answer) ||
         gate::IsNotEnabledAnswer(answer, request.FExpectedGateCode);
}

// The joined answer becomes the log summary and the error reply.
pugi::xml_node RefuseJoined(PdaRequest& request, pugi::xml_node reply_data) {
  // The request half's summary is replaced, not extended, so the handheld sees only the back-end's
  // words. BuildCardJiesReply and the record checks of BuildCardXiaofReply append instead.
  request.FSummary = JoinedAnswer(request);
  return RefuseAnswer(request, reply_data, request.FSummary);
}

// `msg` and `print`, both the Base64 of lines 3 on, each ended by CR LF.
void AddTicket(PdaRequest& request, pugi::xml_node reply_data) {
  // One encoding is shared by both elements, so `msg` and `print` carry identical text.
  const std::string ticket = EncodeBase64(TicketAfterLines(request));
  AddXmlChild(reply_data, "msg", ticket);
  AddXmlChild(reply_data, "print", ticket);
}

void SetAttr(pugi::xml_node node, const char* name, const std::string& value) {
  node.append_attribute(name) = value.c_str();
}

// cardopen ----------------------------------------------------------------

pugi::xml_node BuildCardOpenRequest(PdaRequest& request,
                                    pugi::xml_node request_data) {
  // The card's attributes come from the fourth child element (`d` in the tests) and the holder's
  // from the fifth (`e`). The desk is the text of the second (`b`).
  const std::string card_no = GetXmlChildAttr(request_data, 4, "cardno");
  request.FSummary = "会员卡:" + card_no + " 开卡" + card_no;
  request.FGateRequest = {
      GateHeaderLine(request, "HYKK"),
      GateLineBuilder("HYKK", LineKind::kHead)
          .Set("card_no", card_no)
          .Set("card_type", GetXmlChildAttr(request_data, 4, "type"))
          .Set("desk", GetXmlChildText(request_data, 2))
          .Set("uid", request.FUid)
          .Build(),
      GateLineBuilder("HYKK", LineKind::kExtra)
          .Set("name", GetXmlChildAttr(request_data, 5, "name"))
          .Set("sex", GetXmlChildAttr(request_data, 5, "sex"))
          .Set("tel", GetXmlChildAttr(request_data, 5, "tel"))
          .Set("ident", GetXmlChildAttr(request_data, 5, "ident"))
          .Set("birthday", GetXmlChildAttr(request_data, 5, "birthday"))
          .Build()};
  // Kept for the reply half, where IsCardRefusal uses it to spot "HYKK此功能未启用.".
  request.FExpectedGateCode = "HYKK";
  // This half builds only the gate lines, so it returns an empty node.
  return {};
}

pugi::xml_node BuildCardOpenReply(PdaRequest& request,
                                  pugi::xml_node reply_data) {
  if (IsCardRefusal(request)) return RefuseJoined(request, reply_data);
  const std::string id = ReplyField(request, 1, 1, 20);
  // With a blank id the card element is left out, but the reply still counts as success and
  // carries the ticket.
  if (!id.empty()) {
    pugi::xml_node card = AddXmlChild(reply_data, "card", "");
    SetAttr(card, "id", id);
    SetAttr(card, "jine", ReplyField(request, 1, 21, 29));
    SetAttr(card, "type", ReplyField(request, 1, 30, 39));
    SetAttr(card, "cust", ReplyField(request, 1, 40, 59));
  }
  // Appended to the request half's text, giving e.g. "会员卡:88000123 开卡88000123 成功!".
  request.FSummary += " 成功!";
  AddTicket(request, reply_data);
  return reply_data;
}

// cardrefund --------------------------------------------------------------

pugi::xml_node BuildCardRefundRequest(PdaRequest& request,
                                      pugi::xml_node request_data) {
  const std::string card_no = GetXmlChildAttr(request_data, 4, "cardno");
  request.FSummary = "会员卡:" + card_no + " 退卡" + card_no;
  request.FGateRequest = {
      GateHeaderLine(request, "HYTK"),
      GateLineBuilder("HYTK", LineKind::kHead)
          .Set("desk", GetXmlChildText(request_data, 2))
          .Set("card_no", card_no)
          .Set("uid", request.FUid)
          .Set("order_uid", GetXmlChildAttr(request_data, 4, "uid"))
          .Build()};
  request.FExpectedGateCode = "HYTK";
  return {};
}

pugi::xml_node BuildCardRefundReply(PdaRequest& request,
                                    pugi::xml_node reply_data) {
  // An operator without the right is told so in words of its own.
  const bool no_right = gate::AnswerContains(request.FGateReply, {"无"}) &&
                        gate::AnswerContains(request.FGateReply, {"权限"});
  if (IsCardRefusal(request) || no_right) {
    return RefuseJoined(request, reply_data);
  }
  AddTicket(request, reply_data);
  return reply_data;
}

// recharge ----------------------------------------------------------------

pugi::xml_node BuildRechargeRequest(PdaRequest& request,
                                    pugi::xml_node request_data) {
  const std::string card_no = GetXmlChildAttr(request_data, 4, "cardno");
  // Normalised before use, so the gate line and the log both carry "50" for "50.00" and "0" for a
  // non-number.
  const std::string amount =
      AmountText(GetXmlChildAttr(request_data, 4, "recharge"));
  // The card number follows the amount with no separator, as in "会员卡:88000123 充值:5088000123".
  request.FSummary = "会员卡:" + card_no + " 充值:" + amount + card_no;
  request.FGateRequest = {
      GateHeaderLine(request, "HYCZ"),
      GateLineBuilder("HYCZ", LineKind::kHead)
          .Set("desk", GetXmlChildText(request_data, 2))
          .Set("card_no", card_no)
          .Set("amount", amount)
          .Set("uid", request.FUid)
          .Set("order_uid", GetXmlChildAttr(request_data, 4, "uid"))
          .Build(),
      GateLineBuilder("HYCZ", LineKind::kExtra)
          .Set("pay_type", GetXmlChildAttr(request_data, 5, "type"))
          .Set("paid", AmountText(GetXmlChildAttr(request_data, 5, "pay")))
          .Set("from", GetXmlChildAttr(request_data, 5, "from"))
          .Set("oid", GetXmlChildAttr(request_data, 5, "oid"))
          .Build()};
  request.FExpectedGateCode = "HYCZ";
  return {};
}

// In a HYCZ record the balance sits at 30-38, not 21-29, with kind at 39-48 and holder at 49-68.
// cardtype is always written as "1".
pugi::xml_node BuildRechargeReply(PdaRequest& request,
                                  pugi::xml_node reply_data) {
  if (IsCardRefusal(request)) return RefuseJoined(request, reply_data);
  const std::string id = ReplyField(request, 1, 1, 20);
  const std::string balance = ReplyField(request, 1, 30, 38);
  if (!id.empty()) {
    pugi::xml_node card = AddXmlChild(reply_data, "card", "");
    SetAttr(card, "id", id);
    SetAttr(card, "cardtype", "1");
    SetAttr(card, "jine", balance);
    SetAttr(card, "type", ReplyField(request, 1, 39, 48));
    SetAttr(card, "cust", ReplyField(request, 1, 49, 68));
  }
  // Appended even when the id is blank; it then shows whatever columns 30-38 held.
  request.FSummary += "余额:" + balance;
  AddTicket(request, reply_data);
  return reply_data;
}

// cardjies ----------------------------------------------------------------

pugi::xml_node BuildCardJiesRequest(PdaRequest& request,
                                    pugi::xml_node request_data) {
  const std::string card_no = GetXmlChildAttr(request_data, 4, "cardno");
  const std::string amount =
      AmountText(GetXmlChildAttr(request_data, 4, "jine"));
  // Only the exact texts "false" and "true" are told apart. Any other value, an absent attribute
  // included in the tests, is logged as a debit (" 扣款:") and sends no third line.
  const std::string debit = GetXmlChildAttr(request_data, 4, "debit");
  request.FSummary =
      "会员卡:" + card_no + (debit == "false" ? " 退款:" : " 扣款:") + amount;
  request.FGateRequest = {
      GateHeaderLine(request, "HYJZ"),
      GateLineBuilder("HYJZ", LineKind::kHead)
          .Set("desk", GetXmlChildText(request_data, 2))
          .Set("card_no", card_no)
          .Set("amount", amount)
          .Set("uid", request.FUid)
          .Set("order_uid", GetXmlChildAttr(request_data, 4, "uid"))
          .Build()};
  // "1" a refund, "0" a debit; no line for any other value.
  if (debit == "false" || debit == "true") {
    request.FGateRequest.push_back(
        GateLineBuilder("HYJZ", LineKind::kText)
            .Set("text", debit == "false" ? "1" : "0")
            .Build());
  }
  request.FExpectedGateCode = "HYJZ";
  return {};
}

// Unlike RefuseJoined, this appends the joined answer to the request's text. The handheld then
// sees e.g. "会员卡:88000123 扣款:12.5" followed by the back-end's words.
pugi::xml_node BuildCardJiesReply(PdaRequest& request,
                                  pugi::xml_node reply_data) {
  if (IsCardRefusal(request)) {
    request.FSummary += JoinedAnswer(request);
    return request.AddErrorReply(reply_data, request.FSummary);
  }
  std::string ticket;
  for (std::size_t i = 2; i < request.FGateReply.size(); ++i) {
    ticket += "\r\n" + request.FGateReply[i].bytes();
  }
  AddXmlChild(reply_data, "msg", "");
  AddXmlChild(reply_data, "print", EncodeBase64(ticket));
  // The ticket is moved only after EncodeBase64 has read it; reversing these steps would encode a
  // moved-from string.
  request.FSummary +=
      platform::text::FromGbk(platform::text::GbkText(std::move(ticket)));
  return reply_data;
}

// cardxiaof ---------------------------------------------------------------

pugi::xml_node BuildCardXiaofRequest(TPDAClient& engine, PdaRequest& request,
                                     pugi::xml_node request_data) {
  // The trimmed desk goes to the gate and decides the online-order case, while the summary below
  // uses the untrimmed text.
  std::string desk(
      platform::text::TrimSpaceAndControls(GetXmlChildText(request_data, 2)));
  const std::string card_id = GetXmlChildValue(request_data, "cardid");
  const std::string ordernum = GetXmlChildValue(request_data, "ordernum");
  request.FSummary =
      "桌台:" + GetXmlChildText(request_data, 2) + "  读卡:" + card_id;
  request.FExpectedGateCode = "ZTDK";
  platform::text::GbkText header = GateHeaderLine(request, "ZTDK");
  // An online order without a table goes by its order number.
  if (!ordernum.empty() && engine.FUseKcDesk() && desk.empty()) {
    // An order number replaces the empty desk only when FUseKcDesk is on. The header then takes
    // the online-order form carrying FDevName, and the desk field carries the order number.
    header = GateLineBuilder("ZTDK", LineKind::kHeaderOnlineOrder)
                 .Set("code", "ZTDK")
                 .Set("terminal", request.FDevName)
                 .Build();
    desk = ordernum;
  }
  // `ini` refers through the snapshot, which stays in scope for the read below.
  const auto settings = gateway::data::SettingsSnapshot();
  const platform::files::IniFile& ini = *settings;
  GateLineBuilder password("ZTDK", LineKind::kExtra);
  // The password goes only into this gate line and never into FSummary.
  password.Set("password", GetXmlChildValue(request_data, "pass"));
  // With CardNeedPwd set, " 1" follows the padded password, giving "654321     1". By default
  // nothing follows it.
  if (ini.ReadBool("KESTRIM", "CardNeedPwd", false)) {
    password.Set("need_password", " 1");
  }
  request.FGateRequest = {
      header,
      GateLineBuilder("ZTDK", LineKind::kHead)
          .Set("desk", desk)
          .Set("card_id", card_id)
          .Set("uid", request.FUid)
          .Set("order_number", ordernum)
          .Set("balance", GetXmlChildValue(request_data, "balance"))
          .Build(),
      password.Build()};
  return {};
}

// A number text of a card record ("100", "12.50").
bool IsNumberText(const std::string& text) {
  return platform::money::ParseMoney(text).has_value();
}

struct CardRecord {
  std::string id, jine, type, cust, state, bonus;
};

// Line 4 in the wide layout (a card number of up to 20 bytes) or the narrow
// one (up to 15); nullopt when neither fits.
std::optional<CardRecord> ReadCardRecord(const PdaRequest& request) {
  const auto field = [&request](std::size_t first, std::size_t last) {
    return ReplyField(request, 3, first, last);
  };
  // The wide layout is tried first and needs a number at 21-29 and an id field shorter than 19
  // bytes. In the tests' narrow record those columns hold the balance's blank end and the start of
  // the kind, which is no number, so the narrow test is reached.
  if (IsNumberText(field(21, 29)) && field(1, 20).size() < 19) {
    return CardRecord{field(1, 20),  field(21, 29), field(30, 39),
                      field(40, 59), field(60, 69), field(70, 78)};
  }
  // The narrow layout needs a number at 16-24 and an id field shorter than 15 bytes.
  if (IsNumberText(field(16, 24)) && field(1, 15).size() < 15) {
    return CardRecord{field(1, 15),  field(16, 24), field(25, 34),
                      field(35, 54), field(55, 64), field(65, 73)};
  }
  return std::nullopt;
}

pugi::xml_node BuildCardXiaofReply(PdaRequest& request,
                                   pugi::xml_node request_data,
                                   pugi::xml_node reply_data) {
  // The untrimmed desk text of the request decides below whether the table is sent back.
  const std::string desk = GetXmlChildText(request_data, 2);
  const std::string line2 = AnswerLine(request, 1);
  const int status =
      !line2.empty() && line2[0] >= '0' && line2[0] <= '9' ? line2[0] - '0' : 0;
  if (status >= 1 && status <= 3) {
    const std::string_view bytes = request.FGateReply[1].view();
    const std::string text = platform::text::FromGbk(platform::text::GbkText(
        std::string(bytes.size() > 2 ? bytes.substr(2) : std::string_view())));
    request.FSummary += text;
    return RefuseAnswer(request, reply_data,
                        platform::text::TrimSpaceAndControls(text));
  }
  if (IsCardRefusal(request) || request.FGateReply.size() < 4) {
    return RefuseJoined(request, reply_data);
  }
  const std::optional<CardRecord> record = ReadCardRecord(request);
  if (!record) {
    // Appended, so the error text keeps the table and card number of the request.
    request.FSummary += " 读卡出现错误，请检查日志！";
    return request.AddErrorReply(reply_data, request.FSummary);
  }
  request.FSummary += "余额:" + record->jine;
  // A state starting with "3" or "4" is an error even though the balance was already logged. "2"
  // passes and sets newcard.
  if (record->state.starts_with("3") || record->state.starts_with("4")) {
    request.FSummary +=
        record->state.starts_with("3") ? " 未制卡！" : " 卡不存在！";
    return request.AddErrorReply(reply_data, request.FSummary);
  }
  pugi::xml_node card = AddXmlChild(reply_data, "card", "");
  SetAttr(card, "id", record->id);
  SetAttr(card, "cardtype", "1");
  SetAttr(card, "jine", record->jine);
  SetAttr(card, "type", record->type);
  SetAttr(card, "cust", record->cust);
  SetAttr(card, "bonus", record->bonus);
  if (record->state.starts_with("2")) SetAttr(card, "newcard", "1");
  SetAttr(card, "aid", "");
  pugi::xml_node jies = AddXmlChild(reply_data, "jies", "");
  SetAttr(jies, "xiaofid", GetXmlChildText(request_data, 3));
  SetAttr(jies, "amt", ReplyField(request, 2, 9, 17));
  SetAttr(jies, "rbt", "");
  SetAttr(jies, "rbtamt", ReplyField(request, 2, 18, 26));
  SetAttr(jies, "jine", ReplyField(request, 2, 27, 35));
  // Holds 0 or a digit from 4 to 9, since statuses 1-3 returned earlier.
  AddXmlChild(reply_data, "stat", std::to_string(status));
  // The table, read from the bill's columns 1-8, is sent back only when the handheld gave none.
  if (desk.empty()) {
    AddXmlChild(reply_data, "deskid", ReplyField(request, 2, 1, 8));
  }
  return reply_data;
}

}  // namespace

// Each entry point runs twice per command. With an empty reply_data it builds the gate request;
// with a reply node it reads FGateReply into that node. Only cardxiaof uses the engine.
pugi::xml_node AnswerCardOpen(TPDAClient& /*engine*/, PdaRequest& request,
                              pugi::xml_node request_data,
                              pugi::xml_node reply_data) {
  return reply_data ? BuildCardOpenReply(request, reply_data)
                    : BuildCardOpenRequest(request, request_data);
}

pugi::xml_node AnswerCardRefund(TPDAClient& /*engine*/, PdaRequest& request,
                                pugi::xml_node request_data,
                                pugi::xml_node reply_data) {
  return reply_data ? BuildCardRefundReply(request, reply_data)
                    : BuildCardRefundRequest(request, request_data);
}

pugi::xml_node AnswerRecharge(TPDAClient& /*engine*/, PdaRequest& request,
                              pugi::xml_node request_data,
                              pugi::xml_node reply_data) {
  return reply_data ? BuildRechargeReply(request, reply_data)
                    : BuildRechargeRequest(request, request_data);
}

pugi::xml_node AnswerCardJies(TPDAClient& /*engine*/, PdaRequest& request,
                              pugi::xml_node request_data,
                              pugi::xml_node reply_data) {
  return reply_data ? BuildCardJiesReply(request, reply_data)
                    : BuildCardJiesRequest(request, request_data);
}

pugi::xml_node AnswerCardXiaof(TPDAClient& engine, PdaRequest& request,
                               pugi::xml_node request_data,
                               pugi::xml_node reply_data) {
  // cardxiaof's reply half also takes request_data, for the desk and the third child.
  return reply_data ? BuildCardXiaofReply(request, request_data, reply_data)
                    : BuildCardXiaofRequest(engine, request, request_data);
}

}  // namespace gateway::protocol
