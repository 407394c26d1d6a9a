#include "gateway/protocol/checkout_commands.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "gate/gate_answer.h"
#include "gate/gate_layout.h"
#include "gate/gate_line_builder.h"
#include "gateway/data/app_dir.h"
#include "gateway/data/menu_list.h"
#include "gateway/data/mobile_mgr.h"
#include "gateway/data/xml_nodes.h"
#include "gateway/pay/codepay_record.h"
#include "gateway/protocol/command_replies.h"
#include "gateway/protocol/gate_numbers.h"
#include "gateway/protocol/mime_base64.h"
#include "gateway/protocol/order_key.h"
#include "gateway/protocol/pda_client.h"
#include "gateway/protocol/settle_limit.h"
#include "platform/core/error.h"
#include "platform/money/money_text.h"
#include "platform/text/ascii_case.h"
#include "platform/text/cp936.h"
#include "platform/text/fixed_width.h"
#include "platform/text/trim.h"

namespace gateway::protocol {
namespace {

using gate::GateLineBuilder;
using gate::GateLines;
using gate::GateRequest;
using gate::LineKind;
using gateway::data::AddXmlChild;
using gateway::data::GetXmlChildText;
using gateway::data::GetXmlChildValue;
using platform::text::FromGbk;
using platform::text::GbkText;
using platform::text::ToGbk;
using platform::text::TrimSpaceAndControls;

std::string Line(const GateLines& answer, std::size_t number) {
  return number <= answer.size() ? FromGbk(answer[number - 1]) : std::string();
}

// Reply lines 2 to the last without separator.
std::string JoinedAnswer(const GateLines& answer) {
  std::string joined;
  for (std::size_t i = 1; i < answer.size(); ++i) joined += FromGbk(answer[i]);
  return joined;
}

// Reply lines 3 to the last, each preceded (`before`) or followed by CR LF,
// as GBK bytes.
std::string TicketBytes(const GateLines& answer, bool before) {
  std::string ticket;
  for (std::size_t i = 2; i < answer.size(); ++i) {
    if (before) ticket += "\r\n";
    ticket += answer[i].bytes();
    if (!before) ticket += "\r\n";
  }
  return ticket;
}

void UseRequest(PdaRequest& request, const GateRequest& gate_request,
                std::string_view code) {
  request.FGateRequest = gate_request.lines();
  request.FExpectedGateCode = std::string(code);
}

// "wx" or any text with "WX" pays by WeiXin, "ali" or any text with "ALI" by
// AliPay; other kinds go as they are.
std::string PayKind(const std::string& type) {
  if (type == "wx" || type.find("WX") != std::string::npos) return "WeiXin";
  if (type == "ali" || type.find("ALI") != std::string::npos) return "AliPay";
  return type;
}

struct PayBillRequest {
  std::string table;
  std::string guests;
  std::string waiter;
  std::string reference;
  std::string ordernum;
  std::string order_key;      // the settlement's
  std::string dishes_key;     // the order of the dishes it brings
  std::string open_key;       // the opening of the desk for them
  bool online_order = false;  // settled by its order number
};

// The price of a `pldetails` row: "-1" or empty takes the menu's price.
std::string RowPrice(const pugi::xml_node row, int menu_index) {
  std::string price = row.attribute("price").value();
  if ((price.empty() || price == "-1") && menu_index >= 0) {
    price = platform::money::FormatMoney(
        gateway::data::MenuList().Items(menu_index).Price());
  }
  return price;
}

// Returns the refusal of the first row whose numbers cannot go; nothing is
// prepared then.
std::optional<std::string> PreparePayDishes(PdaRequest& request,
                                            pugi::xml_node request_data,
                                            const PayBillRequest& bill) {
  const pugi::xml_node details =
      gateway::data::FindXmlChild(request_data, "pldetails");
  GateRequest order("DC", request.FDevName);
  order.Add(GateLineBuilder("DC", LineKind::kHead)
                .Set("desk", bill.table)
                .Set("uid", request.FUid)
                .Set("order_number", bill.ordernum)
                .Set("order_key", bill.dishes_key));
  bool any = false;
  for (pugi::xml_node row = details.first_child(); row;
       row = row.next_sibling()) {
    if (row.type() != pugi::node_element) continue;
    std::string gds = row.attribute("gds").value();
    const int menu_index = gateway::data::MenuList().IndexOfPID(gds);
    if (menu_index >= 0) {
      gds = gateway::data::MenuList().Items(menu_index).GdsCode;
    }
    DishNumbers numbers{.quantity = row.attribute("qty").value(),
                        .price = RowPrice(row, menu_index),
                        .added_amount = row.attribute("addamt").value(),
                        .qty2 = {},
                        .addon = {}};
    if (std::optional<std::string> refusal =
            CheckDishLineNumbers("DC", gds, numbers)) {
      return refusal;
    }
    order.Add(GateLineBuilder("DC", LineKind::kDish)
                  .Set("desk", bill.table)
                  .Set("dish_code", gds)
                  .Set("quantity", numbers.quantity)
                  .Set("flavours", row.attribute("tasteid").value())
                  .Set("set_marker", row.attribute("Exp").value())
                  .Set("chucfs", row.attribute("chucfs").value())
                  .Set("order_key", bill.dishes_key)
                  .Set("price", numbers.price)
                  .Set("unit", row.attribute("danw").value())
                  .Set("added_amount", numbers.added_amount));
    any = true;
  }
  if (!any) return std::nullopt;
  LineNumbers open_numbers("KT", LineKind::kHead);
  const std::string guests = open_numbers.Take(
      "guests", bill.guests, NumberRange::kGuests, Presence::kOptional,
      NumberRefusal("人数", bill.guests));
  if (open_numbers.refusal()) return open_numbers.refusal();
  for (const GbkText& line : order.lines()) {
    request.FPayOrderLines.push_back(FromGbk(line));
  }
  GateRequest open("KT", request.FDevName);
  open.Add(GateLineBuilder("KT", LineKind::kHead)
               .Set("desk", bill.table)
               .Set("guests", guests)
               .Set("inputer", bill.waiter)
               .Set("uid", request.FUid)
               .Set("order_key", bill.open_key));
  open.Add(GateLineBuilder("KT", LineKind::kExtra).Set("waiter", bill.waiter));
  for (const GbkText& line : open.lines()) {
    request.FPayOpenLines.push_back(FromGbk(line));
  }
  return std::nullopt;
}

GateLines ToLines(const std::vector<std::string>& utf8_lines) {
  GateLines lines;
  for (const std::string& line : utf8_lines) lines.push_back(ToGbk(line));
  return lines;
}

// The refusal text of an answer to `code`; empty for a success.
std::string RefusalOf(std::string_view code, const GateLines& answer) {
  if (answer.empty()) return "R1.txt没有内容";
  std::string_view echo =
      TrimSpaceAndControls(answer.front().view().substr(0, 4));
  echo = echo.substr(0, echo.find(' '));
  if (platform::text::ToUpperAscii(echo) != code) {
    return "R1.txt返回指令错误：" + FromGbk(GbkText(std::string(echo))) + " " +
           std::string(code);
  }
  if (gate::IsSuccessAnswer(code, answer)) return {};
  const std::string joined = JoinedAnswer(answer);
  return joined.empty() ? std::string(code) + " 失败" : joined;
}

// paybill ---------------------------------------------------------------

// The settlement as the request names it; an online order without a desk is
// settled by its number.
PayBillRequest ReadPayBill(const TPDAClient& engine,
                           pugi::xml_node request_data) {
  PayBillRequest bill;
  bill.table = GetXmlChildText(request_data, 1);
  bill.guests = GetXmlChildText(request_data, 2);
  bill.waiter = GetXmlChildText(request_data, 3);
  bill.reference = GetXmlChildText(request_data, 4);
  bill.ordernum = GetXmlChildValue(request_data, "ordernum");
  bill.online_order =
      !bill.ordernum.empty() && engine.FUseKcDesk() && bill.table.empty();
  if (bill.online_order) bill.table = bill.ordernum;
  return bill;
}

// The first row of the request's `paylist` (null without one).
pugi::xml_node FirstPayment(pugi::xml_node request_data) {
  const pugi::xml_node paylist =
      gateway::data::FindXmlChild(request_data, "paylist");
  return paylist.find_child(
      [](pugi::xml_node node) { return node.type() == pugi::node_element; });
}

// The keys: the settlement's of the first payment's running number, else of
// the gateway's number for it; the dishes it brings are an order of their
// own (and the desk's opening for them), with numbers of the gateway's.
// Every sending of the settlement carries the same keys. The refusal of a
// key that does not fit.
std::optional<std::string> PayBillKeys(TPDAClient& engine,
                                       const PdaRequest& request,
                                       pugi::xml_node request_data,
                                       pugi::xml_node first_pay,
                                       PayBillRequest& bill)
    QV_REQUIRES(engine.request_lock()) {
  engine.devices().Locate(request.FUid);
  const std::string number =
      first_pay ? first_pay.attribute("uid").value() : std::string();
  const KeyOrRefusal settlement =
      RequestKeyFor(engine.devices(), "ZFJZ", LineKind::kHead, number,
                    RequestFingerprint(request, request_data), request.FSeq);
  if (settlement.refusal) return settlement.refusal;
  // The running number is the device's as an order's is: counted (after its
  // key, which asks whether the count used it), so that the device's
  // numbers go on after it (also when its handset number is given to a
  // device again).
  if (!number.empty() && engine.devices().CurIndex() >= 0) {
    engine.devices().CheckOrderNumber(number);
  }
  bill.order_key = settlement.key;
  if (gateway::data::FindXmlChild(request_data, "pldetails").first_child()) {
    for (const auto& [code, key] :
         {std::pair{"DC", &bill.dishes_key}, std::pair{"KT", &bill.open_key}}) {
      const KeyOrRefusal part = RequestKeyFor(
          engine.devices(), code, LineKind::kHead, "",
          RequestFingerprint(request, request_data, code), request.FSeq);
      if (part.refusal) return part.refusal;
      *key = part.key;
    }
  }
  return std::nullopt;
}

// The ZFJZ request: its head, then one line per payment from `first_pay` on.
// Its amounts go as their shortest decimal texts ("128.50" as 128.5), so that
// they keep their digits within their columns; the first amount that is no
// amount of 0 or more, or does not fit, leaves its refusal in `numbers`.
GateRequest SettlementRequest(const PdaRequest& request,
                              pugi::xml_node request_data,
                              const PayBillRequest& bill,
                              pugi::xml_node first_pay,
                              std::optional<std::string>& refusal) {
  GateRequest gate_request(
      "ZFJZ", request.FDevName,
      bill.online_order ? LineKind::kHeaderOnlineOrder : LineKind::kHeader);
  const std::string amount = GetXmlChildValue(request_data, "amount");
  const std::string paid = GetXmlChildValue(request_data, "pay");
  LineNumbers head("ZFJZ", LineKind::kHead);
  gate_request.Add(
      GateLineBuilder("ZFJZ", LineKind::kHead)
          .Set("desk", bill.table)
          .Set("uid", request.FUid)
          .Set("amount", head.Take("amount", amount, NumberRange::kAmount,
                                   Presence::kOptional,
                                   NumberRefusal("结账金额", amount)))
          .Set("paid",
               head.Take("paid", paid, NumberRange::kAmount,
                         Presence::kOptional, NumberRefusal("付款金额", paid)))
          .Set("order_key", bill.order_key)
          .Set("order_number", bill.ordernum)
          .Set("seat", GetXmlChildValue(request_data, "seat")));
  refusal = head.refusal();
  for (pugi::xml_node row = first_pay; row && !refusal;
       row = row.next_sibling()) {
    if (row.type() != pugi::node_element) continue;
    const std::string kind = PayKind(row.attribute("type").value());
    const std::string pay = row.attribute("pay").value();
    const std::string balance = row.attribute("balance").value();
    LineNumbers payment("ZFJZ", LineKind::kPayment);
    gate_request.Add(
        GateLineBuilder("ZFJZ", LineKind::kPayment)
            .Set("pay_kind", kind)
            .Set("amount",
                 payment.Take("amount", pay, NumberRange::kAmount,
                              Presence::kRequired,
                              NumberRefusal("付款金额 " + kind + "=", pay)))
            .Set("payer", row.attribute("from").value())
            .Set("order_id", row.attribute("oid").value())
            .Set("balance",
                 payment.Take("balance", balance, NumberRange::kAmount,
                              Presence::kOptional,
                              NumberRefusal("余额", balance))));
    refusal = payment.refusal();
  }
  return gate_request;
}

// A bill beyond what the settlement carries goes to the counter; nullopt
// for any other amount text.
std::optional<std::string> BillCounterRefusal(std::string_view amount) {
  const std::optional<platform::money::Money> value =
      ParseHandheldAmount(amount);
  if (!value) return std::nullopt;
  return CounterOnlyRefusal("结账金额", *value);
}

pugi::xml_node RequestPayBill(TPDAClient& engine, PdaRequest& request,
                              pugi::xml_node request_data)
    QV_REQUIRES(engine.request_lock()) {
  PayBillRequest bill = ReadPayBill(engine, request_data);
  if (bill.table.empty() && bill.reference.empty()) {
    return request.AddErrorReply(request.FReplyData, "请重新选择桌台后结账！");
  }
  if (const auto refusal =
          BillCounterRefusal(GetXmlChildValue(request_data, "amount"))) {
    return request.AddErrorReply(request.FReplyData, *refusal);
  }
  if (TrimSpaceAndControls(bill.table).empty()) bill.table = engine.FWmZuot();
  const pugi::xml_node first_pay = FirstPayment(request_data);
  std::optional<std::string> refusal =
      PayBillKeys(engine, request, request_data, first_pay, bill);
  if (refusal) return request.AddErrorReply(request.FReplyData, *refusal);
  const GateRequest settlement =
      SettlementRequest(request, request_data, bill, first_pay, refusal);
  if (!refusal) refusal = PreparePayDishes(request, request_data, bill);
  if (refusal) {
    request.FPayOrderLines.clear();
    request.FPayOpenLines.clear();
    return request.AddErrorReply(request.FReplyData, *refusal);
  }
  UseRequest(request, settlement, "ZFJZ");
  request.FSummary = "结账下单";
  return {};
}

// Lines 2 to the last of an answer, each after a line feed.
std::string SettlementSummary(const GateLines& answer) {
  std::string summary;
  for (std::size_t i = 1; i < answer.size(); ++i) {
    summary += "\n" + FromGbk(answer[i]);
  }
  return summary;
}

// The bill number: the 18 bytes after "账单号" (or "帐单号") of line 2; else
// line 3 after "账单号：".
std::string SettledBillNumber(const GateLines& answer) {
  std::string bill;
  const GbkText line2 = answer.size() > 1 ? answer[1] : GbkText();
  for (const char* word : {"账单号", "帐单号"}) {
    const std::size_t at = line2.view().find(ToGbk(word).view());
    if (at == std::string_view::npos) continue;
    bill = std::string(TrimSpaceAndControls(
        FromGbk(platform::text::CopyGbk(line2, at + 1 + 6, 18))));
    break;
  }
  if (bill.empty() && answer.size() > 2 &&
      answer[2].view().find(ToGbk("账单号：").view()) !=
          std::string_view::npos) {
    bill = FromGbk(platform::text::CopyGbk(answer[2], 9, 255));
  }
  return bill;
}

// `desk` with its waiter and bill number, then the receipt to show and
// print; without one the handheld shows "结账完成！".
void AddSettledBill(pugi::xml_node reply_data, pugi::xml_node request_data,
                    const GateLines& answer) {
  const std::string bill = SettledBillNumber(answer);
  pugi::xml_node desk =
      AddXmlChild(reply_data, "desk", GetXmlChildText(request_data, 1));
  desk.append_attribute("waiter") = GetXmlChildText(request_data, 3).c_str();
  desk.append_attribute("bill") = bill.c_str();
  const std::string ticket = TicketBytes(answer, /*before=*/true);
  if (!ticket.empty()) {
    AddXmlChild(reply_data, "msg", EncodeBase64(ticket));
    AddXmlChild(reply_data, "print", EncodeBase64(ticket));
  } else {
    AddXmlChild(reply_data, "msg", EncodeBase64(ToGbk("结账完成！").bytes()));
  }
}

// The device's order numbers are written; the bill is settled by then, so a
// failure only goes to the log summary and the handheld still gets its
// answer.
void SaveSettlingDevice(TPDAClient& engine, PdaRequest& request)
    QV_REQUIRES(engine.request_lock()) {
  try {
    engine.devices().SaveCurrent();
  } catch (const platform::core::IoError& error) {
    request.FSummary += std::string(" ") + error.what();
  }
}

// The booked settlement of `bill` used the code payments its rows name:
// their codes' records end, so that no later try of a code reports it paid
// for another bill, and the settlement's claim on each is kept, so that no
// other code's charge is resolved by hand as one of them. The bill is
// settled by then: a failure only goes to the log summary.
void EndSettledCodePayments(PdaRequest& request, pugi::xml_node request_data,
                            const std::string& bill) {
  gateway::pay::CodePayRecord record(gateway::data::IniFilePath());
  const auto now = std::chrono::system_clock::now();
  for (pugi::xml_node row = FirstPayment(request_data); row;
       row = row.next_sibling()) {
    const std::string oid = row.attribute("oid").value();
    if (row.type() != pugi::node_element || oid.empty()) continue;
    try {
      record.EndUsed(oid, bill, now);
    } catch (const std::exception& error) {
      request.FSummary += std::string(" ") + error.what();
    }
  }
}

pugi::xml_node AnswerPayBill(TPDAClient& engine, PdaRequest& request,
                             pugi::xml_node request_data,
                             pugi::xml_node reply_data)
    QV_REQUIRES(engine.request_lock()) {
  const GateLines& answer = request.FGateReply;
  const std::string summary = SettlementSummary(answer);
  request.FSummary = summary;
  if (!gate::IsSuccessAnswer("ZFJZ", answer)) {
    return request.AddErrorReply(reply_data, summary);
  }
  AddSettledBill(reply_data, request_data, answer);
  SaveSettlingDevice(engine, request);
  EndSettledCodePayments(request, request_data, SettledBillNumber(answer));
  return reply_data;
}

}  // namespace

pugi::xml_node DoPrintBill(TPDAClient& /*engine*/, PdaRequest& request,
                           pugi::xml_node request_data,
                           pugi::xml_node reply_data) {
  if (!reply_data) {
    const std::string table = GetXmlChildText(request_data, 2);
    request.FSummary = "打印帐单,编号:" + table;
    GateRequest gate_request("DJZD", request.FDevName);
    gate_request.Add(GateLineBuilder("DJZD", LineKind::kHead)
                         .Set("desk", table)
                         .Set("uid", request.FUid));
    UseRequest(request, gate_request, "DJZD");
    return {};
  }
  const std::string line2 = Line(request.FGateReply, 2);
  request.AddErrorReply(reply_data, line2);
  request.FSummary += line2;
  return reply_data;
}

pugi::xml_node DoPrintAllDish(TPDAClient& /*engine*/, PdaRequest& request,
                              pugi::xml_node request_data,
                              pugi::xml_node reply_data) {
  if (!reply_data) {
    const std::string table = GetXmlChildText(request_data, 1);
    request.FSummary = "打印客单,编号:" + table;
    GateRequest gate_request("DKYD", request.FDevName);
    gate_request.Add(GateLineBuilder("DKYD", LineKind::kHead)
                         .Set("desk", table)
                         .Set("uid", request.FUid));
    UseRequest(request, gate_request, "DKYD");
    return {};
  }
  const std::string joined = JoinedAnswer(request.FGateReply);
  request.FSummary = joined;
  return request.AddErrorReply(reply_data, joined);
}

pugi::xml_node DoRebateXiaof(TPDAClient& /*engine*/, PdaRequest& request,
                             pugi::xml_node request_data,
                             pugi::xml_node reply_data) {
  if (!reply_data) {
    const std::string table = GetXmlChildText(request_data, 2);
    std::string rate = GetXmlChildText(request_data, 4);
    if (rate.empty()) rate = "100";
    const std::string free_amount = GetXmlChildText(request_data, 5);
    LineNumbers numbers("ZDZ", LineKind::kHead);
    const std::string rate_text =
        numbers.Take("rate", rate, NumberRange::kPercent, Presence::kRequired,
                     NumberRefusal("折扣比例", rate));
    const std::string free_text = numbers.Take(
        "free_amount", free_amount, NumberRange::kAmount, Presence::kOptional,
        NumberRefusal("优免金额", free_amount));
    if (numbers.refusal()) {
      return request.AddErrorReply(request.FReplyData, *numbers.refusal());
    }
    GateRequest gate_request("ZDZ", request.FDevName);
    gate_request.Add(
        GateLineBuilder("ZDZ", LineKind::kHead)
            .Set("desk", table)
            .Set("rate", rate_text)
            .Set("free_amount", free_text)
            .Set("order_number", GetXmlChildValue(request_data, "ordernum"))
            .Set("seat", GetXmlChildValue(request_data, "seat")));
    UseRequest(request, gate_request, "ZDZ");
    request.FSummary =
        " 折扣[" + table + "], 比例[" + rate + "], 优免:" + free_amount;
    return {};
  }
  const GateLines& answer = request.FGateReply;
  const std::string joined = JoinedAnswer(answer);
  request.FSummary = joined;
  if (!gate::IsSuccessAnswer("ZDZ", answer)) {
    return request.AddErrorReply(reply_data, joined);
  }
  const std::string ticket = TicketBytes(answer, /*before=*/false);
  pugi::xml_node jies = AddXmlChild(reply_data, "jies", "");
  jies.append_attribute("xiaofid") = GetXmlChildText(request_data, 3).c_str();
  jies.append_attribute("amt") = "0";
  AddXmlChild(reply_data, "html", FromGbk(GbkText(ticket)));
  AddXmlChild(reply_data, "msg", EncodeBase64(ticket));
  return reply_data;
}

pugi::xml_node DoJies(TPDAClient& /*engine*/, PdaRequest& request,
                      pugi::xml_node request_data, pugi::xml_node reply_data) {
  if (!reply_data) {
    request.FSummary = "结账:" + GetXmlChildText(request_data, 3);
    GateRequest gate_request("DKJZ", request.FDevName);
    gate_request.Add(GateLineBuilder("DKJZ", LineKind::kHead)
                         .Set("desk", GetXmlChildText(request_data, 2))
                         .Set("uid", request.FUid));
    const pugi::xml_node cards =
        gateway::data::GetXmlChildNode(request_data, 6);
    for (pugi::xml_node card = cards.first_child(); card;
         card = card.next_sibling()) {
      if (card.type() != pugi::node_element) continue;
      const std::string fk = card.attribute("fk").value();
      gate_request.Add(GateLineBuilder("DKJZ", LineKind::kPayment)
                           .Set("uid", card.attribute("uid").value())
                           .Set("fk", fk)
                           .Set("card_id", card.attribute("cardid").value()));
      request.FSummary += " 刷卡:" + fk;
    }
    UseRequest(request, gate_request, "DKJZ");
    return {};
  }
  const GateLines& answer = request.FGateReply;
  const std::string joined = JoinedAnswer(answer);
  request.FSummary += joined;
  // A code the back-end does not handle is a refusal like a failure word.
  if (gate::HasFailureWord(answer) ||
      gate::IsNotEnabledAnswer(answer, "DKJZ") || answer.size() < 2) {
    return request.AddErrorReply(reply_data, std::string(request.FSummary));
  }
  AddXmlChild(reply_data, "html", joined);
  return reply_data;
}

pugi::xml_node DoPayBill(TPDAClient& engine, PdaRequest& request,
                         pugi::xml_node request_data,
                         pugi::xml_node reply_data) {
  return reply_data ? AnswerPayBill(engine, request, request_data, reply_data)
                    : RequestPayBill(engine, request, request_data);
}

bool SendPayBillDishes(PdaRequest& request, const GateSend& send) {
  if (request.FPayOrderLines.empty()) return true;
  const GateLines order = ToLines(request.FPayOrderLines);
  GateLines answer = send(order);
  std::string refusal = RefusalOf("DC", answer);
  if (!refusal.empty() && gate::Line2Contains(answer, {"未开台"}) &&
      !request.FPayOpenLines.empty()) {
    answer = send(ToLines(request.FPayOpenLines));
    refusal = RefusalOf("KT", answer);
    if (refusal.empty()) {
      answer = send(order);
      refusal = RefusalOf("DC", answer);
    }
  }
  if (refusal.empty()) return true;
  request.FSummary += " " + refusal;
  request.AddErrorReply(request.FReplyData, refusal);
  request.WriteReply(request.FReplyData);
  return false;
}

}  // namespace gateway::protocol
