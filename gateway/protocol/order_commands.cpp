#include "gateway/protocol/order_commands.h"

#include <ctime>
#include <filesystem>
#include <string>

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
#include "gateway/protocol/mime_base64.h"
#include "platform/files/ini_file.h"
#include "platform/money/money_text.h"

namespace gateway::protocol {
namespace {

using gateway::data::AddXmlChild;
using gateway::data::FindXmlChild;
using gateway::data::GetXmlChildText;
using gateway::data::GetXmlChildValue;

// "dd:" + the last 4 of the uid zero-filled to 4, ':' as the 6th character.
std::string OrderKey(std::string_view uid) {
  if (uid.empty()) return {};
  std::string number(uid);
  if (number.size() < 4) number.insert(0, 4 - number.size(), '0');
  number = number.substr(number.size() - 4);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char day[4];
  std::snprintf(day, sizeof day, "%02d", local.tm_mday);
  std::string key = std::string(day) + ":" + number;
  key.insert(5, ":");
  return key;
}

// Taste names become their codes; blanks and line ends are removed.
std::string ConvertTastes(const std::string& text) {
  std::string result;
  if (!text.empty() && text.front() == ',') {
    const std::string code = gateway::data::GetKouwMgr().CodeOfName(text);
    result = code.empty() ? text : code;
  } else {
    std::size_t start = 0;
    while (true) {
      const std::size_t comma = text.find(',', start);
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
  std::erase_if(result,
                [](char c) { return c == '\n' || c == '\r' || c == ' '; });
  return result;
}

bool IsZeroText(const std::string& text) {
  const auto value = platform::money::ParseMoney(text);
  return !value || *value == platform::money::Money();
}

pugi::xml_node BuildRequest(TPDAClient& engine, pugi::xml_node request_data) {
  std::string desk = GetXmlChildText(request_data, 1);
  const std::string ordernum = GetXmlChildValue(request_data, "ordernum");
  platform::text::GbkText header = GateHeaderLine(engine, "DC");
  if (!ordernum.empty() && engine.FUseKcDesk && desk.empty()) {
    header = gate::GateLineBuilder("DC", gate::LineKind::kHeaderOnlineOrder)
                 .Set("code", "DC")
                 .Set("terminal", engine.FDevName)
                 .Build();
    desk = ordernum;
  }
  engine.FExpectedGateCode = "DC";
  const pugi::xml_node detail = FindXmlChild(request_data, "detail");
  if (desk.empty()) {
    engine.AddErrorReply(engine.FReplyData, "没有台号，请选择桌台后下单！");
    return engine.FReplyData;
  }
  platform::files::IniFile ini(gateway::data::IniFilePath());
  const bool send_set_head =
      ini.ReadString("KESTRIM", "套餐头", "YES") == "YES";
  const bool no_zuof_price = ini.ReadBool("KESTRIM", "NOZuofPrice", false);
  gateway::data::TMobileMgr& devices = engine.devices();
  devices.Locate(engine.FUid);
  const pugi::xml_node first_row = detail.find_child(
      [](pugi::xml_node n) { return n.type() == pugi::node_element; });
  const std::string key = OrderKey(first_row.attribute("uid").value());

  engine.FGateRequest = {
      header, gate::GateLineBuilder("DC", gate::LineKind::kHead)
                  .Set("desk", desk)
                  .Set("uid", engine.FUid)
                  .Set("order_number", ordernum)
                  .Set("order_key", key)
                  .Set("staff", GetXmlChildValue(request_data, "staff"))
                  .Set("customer", GetXmlChildValue(request_data, "customer"))
                  .Set("seat", GetXmlChildValue(request_data, "seat"))
                  .Build()};
  engine.FSummary = "点单";

  std::error_code ignored;
  const bool relay = std::filesystem::exists(
      std::filesystem::path(gateway::data::AppDir()) / "HandRelay50.exe",
      ignored);
  gateway::data::TMenuList& menu = gateway::data::MenuList();
  gateway::data::TSetMeals& sets = gateway::data::GetSetMeals();
  const gateway::data::TUnitList& units = gateway::data::GetUnitList();
  std::string set_head;
  for (pugi::xml_node row = first_row; row; row = row.next_sibling()) {
    if (row.type() != pugi::node_element) continue;
    const std::string uid = row.attribute("uid").value();
    if (devices.CurIndex() >= 0) devices.CheckOrderNumber(uid);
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
    if (!addamt.empty() && IsZeroText(addamt)) addamt.clear();

    std::string name = gds;
    const int index = menu.IndexOfKey(gds);
    if (index >= 0) {
      name += menu.Items(index).Name1;
      if (gds.size() > 6) gds = gds.substr(gds.size() - 6);
    }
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
    if (index >= 0 && !menu.Items(index).Category4.empty()) {
      exp = menu.Items(index).Category4;
    }
    if (relay) std::erase(tastes, ',');
    gds = units.UnitCode(gds, danw);
    if (no_zuof_price) addamt = addon;
    if (is_set_head && !send_set_head) continue;
    engine.FGateRequest.push_back(
        gate::GateLineBuilder("DC", gate::LineKind::kDish)
            .Set("desk", desk)
            .Set("dish_code", gds)
            .Set("quantity", qty)
            .Set("flavours", tastes)
            .Set("set_marker", exp)
            .Set("chucfs", chucfs)
            .Set("order_key", key)
            .Set("price", price)
            .Set("unit", danw)
            .Set("added_amount", addamt)
            .Set("qty2", qty2)
            .Set("long_flavours",
                 platform::text::ToGbk(tastes).bytes().size() >= 14
                     ? tastes
                     : std::string())
            .Set("set_text", set_text)
            .Set("addon", addon)
            .Build());
    engine.FSummary += name + ",";
  }
  return {};
}

pugi::xml_node BuildReply(TPDAClient& engine, pugi::xml_node request_data,
                          pugi::xml_node reply_data) {
  const std::string desk = GetXmlChildText(request_data, 1);
  const std::string waiter = GetXmlChildText(request_data, 3);
  const std::string ordernum = GetXmlChildValue(request_data, "ordernum");
  const std::string joined = JoinedAnswer(engine);
  engine.FSummary = joined;
  if (!gate::IsSuccessAnswer(gate::SuccessRule::kLine2SuccessOrDone, "DC",
                             engine.FGateReply)) {
    return engine.AddErrorReply(reply_data, joined);
  }
  std::string bill;
  if (engine.FGateReply.size() > 2) {
    const std::string line3 = AnswerLine(engine, 2);
    if (line3.find("账单号") != std::string::npos ||
        line3.find("帐单号") != std::string::npos) {
      const std::string bytes =
          engine.FGateReply[2].view().size() > 6
              ? std::string(engine.FGateReply[2].view().substr(6, 255))
              : std::string();
      bill = platform::text::FromGbk(platform::text::GbkText(bytes));
      const auto first = bill.find_first_not_of(' ');
      bill = first == std::string::npos
                 ? std::string()
                 : bill.substr(first, bill.find_last_not_of(' ') - first + 1);
    }
  }
  pugi::xml_node node = AddXmlChild(reply_data, "desk", desk);
  node.append_attribute("waiter") = waiter.c_str();
  node.append_attribute("bill") = bill.c_str();
  node.append_attribute("ordernum") = ordernum.c_str();
  AddXmlChild(reply_data, "msg",
              engine.FNoSysType
                  ? joined
                  : EncodeBase64(platform::text::ToGbk(joined).bytes()));
  if (engine.devices().CurIndex() >= 0) engine.devices().SaveCurrent();
  return reply_data;
}

}  // namespace

pugi::xml_node AnswerAddDish(TPDAClient& engine, pugi::xml_node request_data,
                             pugi::xml_node reply_data) {
  return reply_data ? BuildReply(engine, request_data, reply_data)
                    : BuildRequest(engine, request_data);
}

}  // namespace gateway::protocol
