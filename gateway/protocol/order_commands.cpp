/*
 * Turns the handheld's ordering commands into GBK gate lines, and the gate's answers into XML
 * replies. Each public handler has two phases, chosen by the reply node. With a null reply node it
 * fills FGateRequest, FExpectedGateCode and FSummary from the request XML, or answers an error
 * locally. With a real reply node it judges FGateReply and fills the reply. The dish commands
 * share AddDishLines, which maps menu keys, tastes, set members and prices by DishRules. It adds
 * lines only once every row's numbers pass. The adddish, payadddish and deldish replies call
 * SaveCurrentDevice only on success.
 */
#include "gateway/protocol/order_commands.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gate/gate_answer.h"
#include "gate/gate_line_builder.h"
#include "gateway/data/app_dir.h"
#include "gateway/data/kouw_mgr.h"
#include "gateway/data/menu_list.h"
#include "gateway/data/mobile_mgr.h"
#include "gateway/data/set_meals.h"
#include "gateway/data/unit_list.h"
#include "gateway/data/xml_nodes.h"
#include "gateway/protocol/command_lines.h"
#include "gateway/protocol/command_replies.h"
#include "gateway/protocol/gate_numbers.h"
#include "gateway/protocol/mime_base64.h"
#include "gateway/protocol/order_key.h"
#include "platform/core/error.h"
#include "platform/files/ini_file.h"
#include "platform/money/money_text.h"
#include "platform/text/trim.h"

namespace gateway::protocol {
namespace {

using gate::GateLineBuilder;
using gate::LineKind;
using gateway::data::AddXmlChild;
using gateway::data::FindXmlChild;
using gateway::data::GetXmlChildNode;
using gateway::data::GetXmlChildText;
using gateway::data::GetXmlChildValue;
using platform::text::GbkText;
using platform::text::TrimSpaceAndControls;

// True when `text` is not a money amount or is exactly zero, so both "0.00" and unparsable text
// count as zero. AddDishLines uses this to drop an add-on amount that carries nothing.
bool IsZeroText(const std::string& text) {
  const auto value = platform::money::ParseMoney(text);
  return !value || *value == platform::money::Money();
}

// Taste names become their codes; blanks and line ends are removed.
std::string ConvertTastes(const std::string& text) {
  std::string result;
  // A text that starts with a comma is looked up whole as one name, and is kept as it stands when
  // no code matches.
  if (!text.empty() && text.front() == ',') {
    const std::string code = gateway::data::GetKouwMgr().CodeOfName(text);
    result = code.empty() ? text : code;
  } else {
    // Otherwise each comma-separated piece becomes its code, or stays as sent when unknown. Empty
    // pieces vanish with their comma, so with codes A and B, "a,,b" gives "A,B", while "a," keeps
    // its trailing comma as "A,".
    std::size_t start = 0;
    while (true) {
      const std::size_t comma = text.find(',', start);
      // When no comma is left, npos minus start is still longer than the rest of the text, so the
      // last piece runs to the end.
      const std::string piece = text.substr(start, comma - start);
      if (!piece.empty()) {
        const std::string code = gateway::data::GetKouwMgr().CodeOfName(piece);
        result += code.empty() ? piece : code;
        if (comma != std::string::npos) result += ',';
      }
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  // Blanks are removed only after the lookups, so each name is matched with any blanks around it
  // still in place.
  std::erase_if(result,
                [](char c) { return c == '\n' || c == '\r' || c == ' '; });
  return result;
}

// How the dish rows of DC and DCJZ differ.
struct DishRules {
  std::string_view code;  // "DC" or "DCJZ"
  bool menu_code;         // DCJZ: a menu dish goes by its GdsCode, DC by the
                          // last 6 characters of the key
  bool unit_code;         // DC: the unit's own dish code
  bool no_zuof_price;     // DC with NOZuofPrice: the add-on amount instead
  // Read by SendsSetHead. When false, a set's head row still starts the set for the rows after it,
  // but sends no line of its own.
  bool send_set_head;     // "套餐头"
};

// The first detail row of `detail` (null when it has none).
pugi::xml_node FirstRow(pugi::xml_node detail) {
  // Text and other non-element children are skipped. On a null `detail` this yields a null node,
  // whose "uid" attribute then reads as an empty string.
  return detail.find_child(
      [](pugi::xml_node n) { return n.type() == pugi::node_element; });
}

// One dish line per detail row from `first_row` on; each sent dish's name and
// "," go to the log summary. Returns the refusal of the first row whose
// numbers cannot go; nothing is added then and no order number is recorded.
std::optional<std::string> AddDishLines(TPDAClient& engine, PdaRequest& request,
                                        pugi::xml_node first_row,
                                        const std::string& desk,
                                        const std::string& key,
                                        const DishRules& rules)
    QV_REQUIRES(engine.request_lock()) {
  gateway::data::TMobileMgr& devices = engine.devices();
  // Lines, order numbers and the summary are gathered locally and reach `request` only after the
  // last row passes. A refusal therefore leaves the request's lines untouched here.
  std::vector<GbkText> lines;
  std::vector<std::string> order_numbers;
  std::string summary;
  const bool relay = gateway::data::RelayIsInstalled();
  gateway::data::TMenuList& menu = gateway::data::MenuList();
  gateway::data::TSetMeals& sets = gateway::data::GetSetMeals();
  const gateway::data::TUnitList& units = gateway::data::GetUnitList();
  std::string set_head;
  // Every element sibling from `first_row` on is treated as one dish row.
  for (pugi::xml_node row = first_row; row; row = row.next_sibling()) {
    if (row.type() != pugi::node_element) continue;
    // The uid is recorded for every element row, including a set head that sends no line.
    order_numbers.emplace_back(row.attribute("uid").value());
    std::string gds = row.attribute("gds").value();
    std::string exp = row.attribute("Exp").value();
    const std::string set = row.attribute("Set").value();
    const std::string qty = row.attribute("qty").value();
    const std::string chucfs = row.attribute("chucfs").value();
    const std::string qty2 = row.attribute("qty2").value();
    const std::string danw = row.attribute("danw").value();
    std::string addamt = row.attribute("addamt").value();
    const std::string addon = row.attribute("addon").value();
    std::string price = row.attribute("price").value();
    // An add-on amount that is zero or not a number is sent empty.
    if (!addamt.empty() && IsZeroText(addamt)) addamt.clear();

    // The summary name is the key as sent followed by the menu name, taken before `gds` is
    // rewritten below.
    std::string name = gds;
    const int index = menu.IndexOfKey(gds);
    // Only dishes found on the menu are rewritten. DCJZ swaps in the menu's GdsCode. DC keeps the
    // last 6 characters of a longer key, so "00012345" becomes "012345". Unknown keys go as sent.
    if (index >= 0) {
      name += menu.Items(index).Name1;
      if (rules.menu_code) {
        gds = menu.Items(index).GdsCode;
      } else if (gds.size() > 6) {
        gds = gds.substr(gds.size() - 6);
      }
    }
    // A price of "-1" asks for a lookup: first the unit's price for the code (already rewritten
    // above) and unit, then the menu price. If neither is found, it stays "-1".
    if (price == "-1") {
      const std::string unit_price = units.UnitPrice(gds, danw);
      if (unit_price != "-1") {
        price = unit_price;
      } else if (index >= 0) {
        price = platform::money::FormatMoney(menu.Items(index).Price());
      }
    }
    std::string tastes = ConvertTastes(row.attribute("tasteid").value());
    std::string set_text;
    bool is_set_head = false;
    // A row with both Exp and Set heads a set meal: its code is remembered, its Exp is cleared and
    // the group sequence restarts from empty. A later row with Exp but no Set belongs to the last
    // head: Exp becomes that set's number, set_text gets the next group text, and the price
    // becomes 0. Rows with Exp before any head keep their Exp.
    if (!exp.empty()) {
      if (!set.empty()) {
        is_set_head = true;
        set_head = gds;
        exp.clear();
        sets.NextItemGroup("", "");
      } else if (!set_head.empty()) {
        exp = sets.SetNoOfDish(set_head);
        set_text = sets.NextItemGroup(exp, gds);
        price = "0";
      }
    }
    // A non-empty Category4 on the menu replaces the set marker, on set rows too.
    if (index >= 0 && !menu.Items(index).Category4.empty()) {
      exp = menu.Items(index).Category4;
    }
    // When the relay is installed, the taste codes are sent run together without commas.
    if (relay) std::erase(tastes, ',');
    // DC swaps in the unit's own code only after the price lookup, which used the code as it stood
    // before this swap.
    if (rules.unit_code) gds = units.UnitCode(gds, danw);
    // With NOZuofPrice on, DC sends the addon attribute as the added amount, even where the zero
    // check above cleared addamt.
    if (rules.no_zuof_price) addamt = addon;
    // A skipped set head has already stored `set_head`, so its members still get their set number.
    if (is_set_head && !rules.send_set_head) continue;
    // The line takes its numbers from `numbers` after the check, not from the raw attributes. The
    // first refused row ends the call with nothing added to `request`.
    DishNumbers numbers{qty, price, addamt, qty2, addon};
    if (std::optional<std::string> refusal =
            CheckDishLineNumbers(rules.code, gds, numbers)) {
      return refusal;
    }
    // long_flavours repeats the tastes only when they take 14 or more GBK bytes, for example seven
    // Chinese characters at two bytes each; shorter tastes leave it empty.
    lines.push_back(GateLineBuilder(rules.code, LineKind::kDish)
                        .Set("desk", desk)
                        .Set("dish_code", gds)
                        .Set("quantity", numbers.quantity)
                        .Set("flavours", tastes)
                        .Set("set_marker", exp)
                        .Set("chucfs", chucfs)
                        .Set("order_key", key)
                        .Set("price", numbers.price)
                        .Set("unit", danw)
                        .Set("added_amount", numbers.added_amount)
                        .Set("qty2", numbers.qty2)
                        .Set("long_flavours",
                             platform::text::ToGbk(tastes).bytes().size() >= 14
                                 ? tastes
                                 : std::string())
                        .Set("set_text", set_text)
                        .Set("addon", numbers.addon)
                        .Build());
    summary += name + ",";
  }
  // Checked only after every row has passed, and only when a device is current; both request
  // builders call Locate before coming here.
  if (devices.CurIndex() >= 0) {
    for (const std::string& number : order_numbers) {
      devices.CheckOrderNumber(number);
    }
  }
  request.FGateRequest.insert(request.FGateRequest.end(), lines.begin(),
                              lines.end());
  request.FSummary += summary;
  return std::nullopt;
}

// The bill number of a DC or DCJZ answer: line 3 from its 7th byte, trimmed,
// when it names the bill; else empty.
std::string BillNumberOf(const PdaRequest& request) {
  // Only a reply with at least three lines can carry the bill number.
  if (request.FGateReply.size() <= 2) return {};
  const std::string line3 = AnswerLine(request, 2);
  if (line3.find("账单号") == std::string::npos &&
      line3.find("帐单号") == std::string::npos) {
    return {};
  }
  // The cut is made on the raw GBK bytes (at most 255 bytes from offset 6) before converting. A
  // line of 6 bytes or fewer gives an empty number.
  const std::string_view bytes = request.FGateReply[2].view();
  return std::string(TrimSpaceAndControls(platform::text::FromGbk(GbkText(
      bytes.size() > 6 ? std::string(bytes.substr(6, 255)) : std::string()))));
}

bool SendsSetHead(const platform::files::IniFile& ini) {
  // A missing setting counts as "YES". Any other value, lowercase "yes" included, turns the set
  // head off.
  return ini.ReadString("KESTRIM", "套餐头", "YES") == "YES";
}

// adddish ---------------------------------------------------------------

pugi::xml_node BuildAddDishRequest(TPDAClient& engine, PdaRequest& request,
                                   pugi::xml_node request_data)
    QV_REQUIRES(engine.request_lock()) {
  // The desk is the first child's text, trimmed. An empty desk may be replaced by the order number
  // just below.
  std::string desk = std::string(TrimSpaceAndControls(GetXmlChildText(request_data, 1)));
  const std::string ordernum = GetXmlChildValue(request_data, "ordernum");
  GbkText header = GateHeaderLine(request, "DC");
  // An online order (an order number, FUseKcDesk on, and no desk) gets the online-order header and
  // uses the order number as its desk, so it passes the empty-desk check.
  if (!ordernum.empty() && engine.FUseKcDesk() && desk.empty()) {
    header = GateLineBuilder("DC", LineKind::kHeaderOnlineOrder)
                 .Set("code", "DC")
                 .Set("terminal", request.FDevName)
                 .Build();
    desk = ordernum;
  }
  request.FExpectedGateCode = "DC";
  const pugi::xml_node detail = FindXmlChild(request_data, "detail");
  if (desk.empty()) {
    return request.AddErrorReply(request.FReplyData,
                                 "没有台号，请选择桌台后下单！");
  }
  // The snapshot is held for the whole call, so both rule flags come from the same settings.
  const auto settings =
      gateway::data::SettingsSnapshot();
  const platform::files::IniFile& ini = *settings;
  const DishRules rules{
      .code = "DC",
      .menu_code = false,
      .unit_code = true,
      .no_zuof_price = ini.ReadBool("KESTRIM", "NOZuofPrice", false),
      .send_set_head = SendsSetHead(ini)};
  // Locating the device first lets AddDishLines check the order numbers against it.
  engine.devices().Locate(request.FUid);
  const pugi::xml_node first_row = FirstRow(detail);
  // The key is taken with the first row's uid, which is empty when there are no rows. Without a
  // key, the reply data is returned as it stands.
  const std::optional<std::string> key =
      KeyOfRequest(engine, request, request_data, "DC", LineKind::kHead,
                   first_row.attribute("uid").value());
  if (!key) return request.FReplyData;

  // The gate request starts over with the header and head line. AddDishLines appends the dish
  // lines, and their names after "点单".
  request.FGateRequest = {
      header, GateLineBuilder("DC", LineKind::kHead)
                  .Set("desk", desk)
                  .Set("uid", request.FUid)
                  .Set("order_number", ordernum)
                  .Set("order_key", *key)
                  .Set("staff", GetXmlChildValue(request_data, "staff"))
                  .Set("customer", GetXmlChildValue(request_data, "customer"))
                  .Set("seat", GetXmlChildValue(request_data, "seat"))
                  .Build()};
  request.FSummary = "点单";
  if (const std::optional<std::string> refusal =
          AddDishLines(engine, request, first_row, desk, *key, rules)) {
    // A refused row empties the whole gate request, the header and head line included, before the
    // error reply.
    request.FGateRequest.clear();
    return request.AddErrorReply(request.FReplyData, *refusal);
  }
  // Once the lines are built a null node is returned; every early exit returns reply data instead.
  return {};
}

pugi::xml_node BuildAddDishReply(TPDAClient& engine, PdaRequest& request,
                                 pugi::xml_node request_data,
                                 pugi::xml_node reply_data)
    QV_REQUIRES(engine.request_lock()) {
  // Desk and waiter are the first and third children, read untrimmed here.
  const std::string desk = GetXmlChildText(request_data, 1);
  const std::string waiter = GetXmlChildText(request_data, 3);
  const std::string ordernum = GetXmlChildValue(request_data, "ordernum");
  const std::string joined = JoinedAnswer(request);
  request.FSummary = joined;
  if (!gate::IsSuccessAnswer("DC", request.FGateReply)) {
    return RefuseAnswer(request, reply_data, joined);
  }
  const std::string bill = BillNumberOf(request);
  pugi::xml_node node = AddXmlChild(reply_data, "desk", desk);
  node.append_attribute("waiter") = waiter.c_str();
  node.append_attribute("bill") = bill.c_str();
  node.append_attribute("ordernum") = ordernum.c_str();
  // The message is the joined answer as plain text when FNoSysType is set; otherwise it is that
  // text's GBK bytes in Base64.
  AddXmlChild(reply_data, "msg",
              request.FNoSysType
                  ? joined
                  : EncodeBase64(platform::text::ToGbk(joined).bytes()));
  SaveCurrentDevice(engine, request);
  return reply_data;
}

// payadddish ------------------------------------------------------------

// "wx"/"WXQR" pay by WeiXin, "ali"/"ALIQR" by AliPay; others go as they are.
std::string PaidOrderPayMode(const std::string& paymode) {
  if (paymode == "wx" || paymode == "WXQR") return "WeiXin";
  if (paymode == "ali" || paymode == "ALIQR") return "AliPay";
  return paymode;
}

pugi::xml_node BuildPayAddDishRequest(TPDAClient& engine, PdaRequest& request,
                                      pugi::xml_node request_data)
    QV_REQUIRES(engine.request_lock()) {
  const std::string desk = std::string(TrimSpaceAndControls(GetXmlChildText(request_data, 1)));
  const std::string guests = GetXmlChildText(request_data, 2);
  const std::string cardid = GetXmlChildValue(request_data, "cardid");
  const std::string paymode = GetXmlChildValue(request_data, "paymode");
  const std::string allkouwei = GetXmlChildValue(request_data, "allkouwei");
  // An eatin of "1" appends " 1" to the terminal name in the header.
  const bool eat_in = GetXmlChildValue(request_data, "eatin") == "1";
  const GbkText header =
      GateLineBuilder("DCJZ", LineKind::kHeader)
          .Set("code", "DCJZ")
          .Set("terminal", request.FDevName + (eat_in ? " 1" : ""))
          .Build();
  request.FExpectedGateCode = "DCJZ";
  const pugi::xml_node detail = FindXmlChild(request_data, "detail");
  if (desk.empty()) {
    return request.AddErrorReply(request.FReplyData, "请重新选择桌台后下单！");
  }
  const auto settings =
      gateway::data::SettingsSnapshot();
  const platform::files::IniFile& ini = *settings;
  // DCJZ sends dishes by their menu GdsCode, with neither the unit-code swap nor the NOZuofPrice
  // swap.
  const DishRules rules{.code = "DCJZ",
                        .menu_code = true,
                        .unit_code = false,
                        .no_zuof_price = false,
                        .send_set_head = SendsSetHead(ini)};
  engine.devices().Locate(request.FUid);
  const pugi::xml_node first_row = FirstRow(detail);
  const std::optional<std::string> key =
      KeyOfRequest(engine, request, request_data, "DCJZ", LineKind::kHead,
                   first_row.attribute("uid").value());
  if (!key) return request.FReplyData;

  // By member card, through a pay mode, or plain (no pay mode).
  const bool by_card = !cardid.empty() && cardid != "null";
  // A card wins over a pay mode: when both are given, the head is a card head and paymode only
  // names its pay mode.
  const bool by_pay_mode = !by_card && !paymode.empty();
  GateLineBuilder head("DCJZ",
                       by_pay_mode ? LineKind::kPayment : LineKind::kHead);
  // The number checks follow the head's layout kind, which differs between payment heads and plain
  // heads.
  LineNumbers numbers("DCJZ", head.layout().kind);
  const std::string cash = GetXmlChildValue(request_data, "cash");
  const std::string pay = GetXmlChildValue(request_data, "pay");
  // Cash, pay and guests may each be absent. A bad value does not stop the chain; every Take's
  // outcome is judged together after the branch below.
  head.Set("desk", desk)
      .Set("uid", request.FUid)
      .Set("cash",
           numbers.Take("cash", cash, NumberRange::kAmount, Presence::kOptional,
                        NumberRefusal("现金", cash)))
      .Set("pay",
           numbers.Take("pay", pay, NumberRange::kAmount, Presence::kOptional,
                        NumberRefusal("付款金额", pay)))
      .Set("guests",
           numbers.Take("guests", guests, NumberRange::kGuests,
                        Presence::kOptional, NumberRefusal("人数", guests)))
      .Set("order_key", *key);
  if (by_pay_mode) {
    const std::string rbt = GetXmlChildValue(request_data, "rbt");
    head.Set("pay_mode", PaidOrderPayMode(paymode))
        .Set("buyer", GetXmlChildValue(request_data, "buyer"))
        .Set("oid", GetXmlChildValue(request_data, "oid"))
        .Set("rbt",
             numbers.Take("rbt", rbt, NumberRange::kAmount, Presence::kOptional,
                          NumberRefusal("优惠金额", rbt)));
  } else {
    // A plain order sends no pay mode but still carries card_id and allkouwei. A card order
    // without a paymode pays by "NCard".
    if (by_card) head.Set("pay_mode", paymode.empty() ? "NCard" : paymode);
    head.Set("card_id", cardid).Set("allkouwei", allkouwei);
  }
  // A refusal from any of cash, pay, guests or rbt answers locally before any gate line is stored.
  if (numbers.refusal()) {
    return request.AddErrorReply(request.FReplyData, *numbers.refusal());
  }
  request.FGateRequest = {header, head.Build()};
  // AddDishLines appends each dish name and "," after this prefix.
  request.FSummary = "结账下单" + desk + ",";
  if (const std::optional<std::string> refusal =
          AddDishLines(engine, request, first_row, desk, *key, rules)) {
    request.FGateRequest.clear();
    return request.AddErrorReply(request.FReplyData, *refusal);
  }
  return {};
}

pugi::xml_node BuildPayAddDishReply(TPDAClient& engine, PdaRequest& request,
                                    pugi::xml_node request_data,
                                    pugi::xml_node reply_data)
    QV_REQUIRES(engine.request_lock()) {
  const std::string desk = GetXmlChildText(request_data, 1);
  const std::string waiter = GetXmlChildText(request_data, 3);
  const gate::GateLines& answer = request.FGateReply;
  std::string summary;
  // The summary joins every answer line except the first, each after a newline, so it starts with
  // "\n".
  for (std::size_t i = 1; i < answer.size(); ++i) {
    summary += "\n" + platform::text::FromGbk(answer[i]);
  }
  request.FSummary = summary;
  if (!gate::IsSuccessAnswer("DCJZ", answer)) {
    return RefuseAnswer(request, reply_data, summary);
  }
  pugi::xml_node node = AddXmlChild(reply_data, "desk", desk);
  node.append_attribute("waiter") = waiter.c_str();
  node.append_attribute("bill") = BillNumberOf(request).c_str();
  std::string ticket;
  for (std::size_t i = 2; i < answer.size(); ++i) {
    ticket += "\r\n" + answer[i].bytes();
  }
  const std::string ticket_base64 = EncodeBase64(ticket);
  AddXmlChild(reply_data, "msg", ticket_base64);
  AddXmlChild(reply_data, "print", ticket_base64);
  SaveCurrentDevice(engine, request);
  return reply_data;
}

// deldish ---------------------------------------------------------------

pugi::xml_node BuildDelDishRequest(TPDAClient& engine, PdaRequest& request,
                                   pugi::xml_node request_data)
    QV_REQUIRES(engine.request_lock()) {
  const std::string desk = std::string(TrimSpaceAndControls(GetXmlChildText(request_data, 1)));
  const std::string seat = GetXmlChildValue(request_data, "seat");
  // Starts with only the TC header; each element row then adds one line.
  request.FGateRequest = {GateHeaderLine(request, "TC")};
  request.FExpectedGateCode = "TC";
  request.FSummary = "退单";
  gateway::data::TMobileMgr& devices = engine.devices();
  // Rows are the element children of the fifth child. A row's children give the serial (1), the
  // order number (2), the summary text (3) and the quantity (4).
  const pugi::xml_node rows = GetXmlChildNode(request_data, 5);
  std::vector<std::string> order_numbers;
  for (pugi::xml_node row = rows.first_child(); row; row = row.next_sibling()) {
    if (row.type() != pugi::node_element) continue;
    const std::string number = GetXmlChildText(row, 2);
    // Each line carries the key of its own number; the first line's names
    // the request.
    const KeyOrRefusal key =
        RequestKeyFor(devices, "TC", LineKind::kDish, number,
                      RequestFingerprint(request, request_data,
                                         std::to_string(order_numbers.size())),
                      request.FSeq);
    // Any refused row drops every line built so far, the header included.
    if (key.refusal) {
      request.FGateRequest.clear();
      return request.AddErrorReply(request.FReplyData, *key.refusal);
    }
    order_numbers.push_back(number);
    // The handheld sends what it takes back; the line carries it negated.
    const std::string taken_back = GetXmlChildText(row, 4);
    LineNumbers numbers("TC", LineKind::kDish);
    // The quantity must be present and above zero, and is sent negated, so taking back 2 sends
    // minus 2.
    const std::string quantity = numbers.Take(
        "quantity", taken_back, NumberRange::kAboveZero, Presence::kRequired,
        [&taken_back] { return CancelQuantityRefusal(taken_back); },
        /*negate=*/true);
    if (numbers.refusal()) {
      request.FGateRequest.clear();
      return request.AddErrorReply(request.FReplyData, *numbers.refusal());
    }
    request.FGateRequest.push_back(
        GateLineBuilder("TC", LineKind::kDish)
            .Set("desk", desk)
            .Set("serial", GetXmlChildText(row, 1))
            .Set("quantity", quantity)
            .Set("reason", GetXmlChildValue(row, "dishremark"))
            .Set("uid", request.FUid)
            .Set("order_key", key.key)
            .Set("seat", seat)
            .Build());
    request.FSummary += GetXmlChildText(row, 3) + quantity + ",";
  }
  // Checked only after every row has passed, and only when a device is current; no Locate is done
  // in this builder.
  if (devices.CurIndex() >= 0) {
    for (const std::string& number : order_numbers) {
      devices.CheckOrderNumber(number);
    }
  }
  return {};
}

pugi::xml_node BuildDelDishReply(TPDAClient& engine, PdaRequest& request,
                                 pugi::xml_node request_data,
                                 pugi::xml_node reply_data)
    QV_REQUIRES(engine.request_lock()) {
  const std::string joined = JoinedAnswer(request);
  request.FSummary = joined;
  if (!gate::IsSuccessAnswer("TC", request.FGateReply)) {
    return RefuseAnswer(request, reply_data, joined);
  }
  pugi::xml_node node =
      AddXmlChild(reply_data, "desk", GetXmlChildText(request_data, 1));
  node.append_attribute("waiter") = GetXmlChildText(request_data, 3).c_str();
  // No bill number is read for TC; the attribute is sent empty.
  node.append_attribute("bill") = "";
  // The message is the answer's second line alone.
  AddXmlChild(reply_data, "msg", AnswerLine(request, 1));
  SaveCurrentDevice(engine, request);
  return reply_data;
}

// rebatedish, hasten: the reply names the waiter and the desk or dish -----

pugi::xml_node BuildAckReply(PdaRequest& request, pugi::xml_node request_data,
                             pugi::xml_node reply_data,
                             std::string_view second_name) {
  const std::string joined = JoinedAnswer(request);
  request.FSummary = joined;
  // Judged by the code the request phase stored, which for hasten may be CPCC, ZZCC, GT or TPJS.
  // No device is saved.
  if (!gate::IsSuccessAnswer(request.FExpectedGateCode, request.FGateReply)) {
    return RefuseAnswer(request, reply_data, joined);
  }
  AddXmlChild(reply_data, "waiterid", GetXmlChildText(request_data, 1));
  // The second child goes under `second_name`: deskid for rebatedish, xiaofmxid for hasten.
  AddXmlChild(reply_data, second_name, GetXmlChildText(request_data, 2));
  return reply_data;
}

pugi::xml_node BuildRebateDishRequest(TPDAClient& engine, PdaRequest& request,
                                      pugi::xml_node request_data)
    QV_REQUIRES(engine.request_lock()) {
  const std::string waiter = GetXmlChildText(request_data, 1);
  const std::string serial = GetXmlChildText(request_data, 4);
  const std::string qty = GetXmlChildValue(request_data, "qty");
  // Taking a free dish back sends the quantity negated; no quantity stands
  // for the whole line (0).
  LineNumbers numbers("ZS", LineKind::kDish);
  // A quantity of zero or more may be absent. With rollback "true" it is negated, so rolling back
  // 2 sends minus 2.
  std::string quantity =
      numbers.Take("quantity", qty, NumberRange::kZeroOrMore,
                   Presence::kOptional, NumberRefusal("赠送数量", qty),
                   GetXmlChildValue(request_data, "rollback") == "true");
  if (numbers.refusal()) {
    return request.AddErrorReply(request.FReplyData, *numbers.refusal());
  }
  // An absent quantity, or a rolled-back zero that came out as "-0", goes as "0".
  if (quantity.empty() || quantity == "-0") quantity = "0";
  // The handheld numbers no gift: the gateway's number names it.
  const std::optional<std::string> key =
      KeyOfRequest(engine, request, request_data, "ZS", LineKind::kDish);
  if (!key) return request.FReplyData;
  request.FSummary =
      " 赠送, 菜品编号[" + serial + "]" + " , 操作员[" + waiter + "]";
  request.FGateRequest = {
      GateHeaderLine(request, "ZS"),
      GateLineBuilder("ZS", LineKind::kDish)
          .Set("desk", TrimSpaceAndControls(GetXmlChildText(request_data, 2)))
          .Set("serial", serial)
          .Set("quantity", quantity)
          .Set("reason", GetXmlChildText(request_data, 5))
          .Set("uid", request.FUid)
          .Set("seat", GetXmlChildValue(request_data, "seat"))
          .Set("order_key", *key)
          .Build()};
  // Set only once the lines are built, so the earlier exits leave the expected code unchanged.
  request.FExpectedGateCode = "ZS";
  return {};
}

pugi::xml_node BuildHastenRequest(TPDAClient& engine, PdaRequest& request,
                                  pugi::xml_node request_data)
    QV_REQUIRES(engine.request_lock()) {
  const std::string waiter = GetXmlChildText(request_data, 1);
  const std::string serial = GetXmlChildText(request_data, 2);
  const std::string desk(
      TrimSpaceAndControls(GetXmlChildText(request_data, 3)));
  const std::string kind = GetXmlChildText(request_data, 6);
  request.FSummary =
      " 通知, 编号[" + serial + "]" + " , 操作员[" + waiter + "]";
  std::string_view code = "CPCC";  // one dish, also without a kind
  if (kind == "停品计时") {        // stop a timed item
    code = "TPJS";
  } else if (kind == "勾挑" || kind == "划菜") {  // tick a dish off
    code = "GT";
  } else if (kind.find("整") != std::string::npos) {  // the whole table
    code = "ZZCC";
  }
  // A whole-table hurry names the request uid; every other code names the dish serial.
  GateLineBuilder head(code, LineKind::kHead);
  head.Set("desk", desk);
  if (code == "ZZCC") {
    head.Set("uid", request.FUid);
  } else {
    head.Set("serial", serial);
  }
  // Only a single-dish hurry carries a seat.
  if (code == "CPCC") head.Set("seat", GetXmlChildValue(request_data, "seat"));
  // A hurry queues kitchen tickets: the gateway's number names it.
  if (code == "CPCC" || code == "ZZCC") {
    const std::optional<std::string> key =
        KeyOfRequest(engine, request, request_data, code, LineKind::kHead);
    if (!key) return request.FReplyData;
    head.Set("order_key", *key);
  }
  request.FGateRequest = {GateHeaderLine(request, code), head.Build()};
  // CPCC and ZZCC add a text line with the kind as sent, which is empty for a CPCC chosen because
  // no kind was given.
  if (code == "ZZCC" || code == "CPCC") {
    request.FGateRequest.push_back(
        GateLineBuilder(code, LineKind::kText).Set("text", kind).Build());
  }
  request.FExpectedGateCode = std::string(code);
  return {};
}

}  // namespace

// A null reply node selects the request phase; a real one selects the reply phase for the same
// request.
pugi::xml_node AnswerAddDish(TPDAClient& engine, PdaRequest& request,
                             pugi::xml_node request_data,
                             pugi::xml_node reply_data) {
  return reply_data
             ? BuildAddDishReply(engine, request, request_data, reply_data)
             : BuildAddDishRequest(engine, request, request_data);
}

pugi::xml_node AnswerPayAddDish(TPDAClient& engine, PdaRequest& request,
                                pugi::xml_node request_data,
                                pugi::xml_node reply_data) {
  return reply_data
             ? BuildPayAddDishReply(engine, request, request_data, reply_data)
             : BuildPayAddDishRequest(engine, request, request_data);
}

pugi::xml_node AnswerDelDish(TPDAClient& engine, PdaRequest& request,
                             pugi::xml_node request_data,
                             pugi::xml_node reply_data) {
  return reply_data
             ? BuildDelDishReply(engine, request, request_data, reply_data)
             : BuildDelDishRequest(engine, request, request_data);
}

// Unlike the other dish handlers, this one does not require the request lock and never uses the
// engine.
pugi::xml_node AnswerModifyQty(TPDAClient& /*engine*/, PdaRequest& request,
                               pugi::xml_node request_data,
                               pugi::xml_node reply_data) {
  if (!reply_data) {
    request.FSummary = "重量确认";
    const std::string weighed = GetXmlChildText(request_data, 5);
    LineNumbers numbers("ZLQR", LineKind::kHead);
    // The weight must be present and above zero.
    const std::string quantity =
        numbers.Take("quantity", weighed, NumberRange::kAboveZero,
                     Presence::kRequired, NumberRefusal("重量", weighed));
    if (numbers.refusal()) {
      return request.AddErrorReply(request.FReplyData, *numbers.refusal());
    }
    request.FGateRequest = {
        GateHeaderLine(request, "ZLQR"),
        GateLineBuilder("ZLQR", LineKind::kHead)
            .Set("desk", TrimSpaceAndControls(GetXmlChildText(request_data, 2)))
            .Set("detail_ref", GetXmlChildText(request_data, 4))
            .Set("quantity", quantity)
            .Build()};
    request.FExpectedGateCode = "ZLQR";
    return {};
  }
  // The answer is appended after "重量确认" instead of replacing it. A failure then sends that whole
  // summary as the error, without RefuseAnswer.
  request.FSummary += JoinedAnswer(request);
  // Judged on every line, the echo included.
  if (!gate::IsSuccessAnswer("ZLQR", request.FGateReply)) {
    return request.AddErrorReply(reply_data, request.FSummary);
  }
  AddXmlChild(reply_data, "waiterid", GetXmlChildText(request_data, 1));
  AddXmlChild(reply_data, "deskid", GetXmlChildText(request_data, 2));
  return reply_data;
}

pugi::xml_node AnswerRebateDish(TPDAClient& engine, PdaRequest& request,
                                pugi::xml_node request_data,
                                pugi::xml_node reply_data) {
  return reply_data ? BuildAckReply(request, request_data, reply_data, "deskid")
                    : BuildRebateDishRequest(engine, request, request_data);
}

pugi::xml_node AnswerHasten(TPDAClient& engine, PdaRequest& request,
                            pugi::xml_node request_data,
                            pugi::xml_node reply_data) {
  return reply_data
             ? BuildAckReply(request, request_data, reply_data, "xiaofmxid")
             : BuildHastenRequest(engine, request, request_data);
}

// Both phases return `reply_data` as given. In the request phase that is a null node, and no gate
// lines are set.
pugi::xml_node AnswerMoveCaip(TPDAClient& /*engine*/, PdaRequest& /*request*/,
                              pugi::xml_node /*request_data*/,
                              pugi::xml_node reply_data) {
  return reply_data;
}

}  // namespace gateway::protocol
