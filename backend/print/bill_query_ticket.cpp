/*
 * Builds and prints the DKYD check ticket for a table's open bill. DoPrintBillQuery checks the
 * handset operator and the 查单 privilege. It then reads the table's first open bill and its lines
 * on one connection, and TicketText lays them out in GBK bytes using the printer profile's two
 * widths. A printer is picked from the table's port and counter or from the handset's counter, and
 * the ticket goes as one raw job. Each refusal, and any other exception passed through
 * FailureReason, becomes the answer line after the call header; nothing is written to the
 * database.
 */
#include "backend/print/bill_query_ticket.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "backend/gate/gate_checks.h"
#include "backend/gate/handler_failure.h"
#include "backend/print/kitchen_ticket.h"
#include "backend/service/request_log.h"
#include "backend/service/server_data.h"
#include "backend/service/server_time.h"
#include "platform/core/error.h"
#include "platform/db/connection.h"
#include "platform/money/money_text.h"
#include "platform/money/quantity.h"
#include "platform/text/cp936.h"
#include "platform/text/fixed_width.h"

namespace backend {

namespace {

using gate::LineKind;
using platform::core::Refusal;
using platform::db::Connection;
using platform::db::Row;
using platform::money::FormatMoney2;
using platform::money::Money;
using platform::text::GbkText;

GbkText G(std::string_view utf8) { return platform::text::ToGbk(utf8); }

constexpr std::string_view kQueryModule = "0303";
constexpr std::string_view kQueryModuleText = "查单";
constexpr std::string_view kTicketDocument = "Lumora查询单";

// Width is the GBK byte count, so each Chinese character takes two columns: "千味小馆" is 8 wide.
int Width(const GbkText& text) { return static_cast<int>(text.size()); }

GbkText RightAligned(const GbkText& text, int width) {
  return Blanks(width - Width(text)) + text;
}

// A negative count gives an empty rule instead of failing.
GbkText Hyphens(int count) {
  return GbkText(
      std::string(static_cast<std::size_t>(std::max(count, 0)), '-'));
}

GbkText TicketText(const ServerData& data, const Row& bill,
                   const std::vector<Row>& lines, const std::string& table,
                   const std::string& time) {
  const backoffice::common::PrinterProfile& profile = data.printer_profile;
  // n sizes the plain lines and w the lines after CmdDbWdAndHt or CmdDbWd; the test's printer
  // profile gives 42 and 21.
  const int n = profile.NrCHarNum;
  const int w = profile.WdCHarNum;
  std::vector<GbkText> out;
  const GbkText short_name = G(data.ShortName);
  // The 6 is the byte width of "查菜单"; a short name of 8 bytes with w 21 gets (21-8-6)/2 = 3
  // leading blanks.
  out.push_back(profile.CmdInit + profile.CmdDbWdAndHt +
                Blanks((w - Width(short_name) - 6) / 2) + short_name +
                G("查菜单"));
  const GbkText table_gbk = G(table);
  out.push_back(Blanks((w - Width(table_gbk)) / 2) + table_gbk);
  out.push_back(profile.CmdInit + G(" "));
  // The 32 leaves room for the bill number and time labels: at n 42 the gap is 10 blanks.
  out.push_back(profile.CmdInit + G("单号:" + bill.AsText("Bill_ID")) +
                Blanks(n - 32) + G("时间:" + time));
  out.push_back(Hyphens(n));
  out.push_back(G("人数:" + std::to_string(bill.AsInt("CustAmount")) +
                  " 服务员:" + bill.AsText("Waiter_Name") +
                  " 操作员:" + bill.AsText("Inputer_Name")));
  out.push_back(Hyphens(n));
  out.push_back(G("菜式名称") + Blanks(n - 32) + Blanks(4) + G("单价") +
                Blanks(3) + G("数量") + Blanks(5) + G("小计"));
  // A table meal amount above zero gets its own line, the label plus the amount in 13 columns,
  // right-aligned in n, and it starts the total.
  const Money table_money = bill.AsMoney("TableMealMoney");
  Money total;
  if (table_money > Money()) {
    out.push_back(G(" "));
    out.push_back(RightAligned(
        G("包桌标准:") + RightAligned(G(FormatMoney2(table_money)), 13), n));
    out.push_back(G(" "));
    total += table_money;
  }
  for (const Row& line : lines) {
    // These lines are left off the ticket and out of the total.
    if (line.AsBool("Dish_Statue_TableSet")) continue;
    const GbkText name = G(line.AsText("Dish_Name"));
    // The name is padded to n-24, then the price is placed in 8 columns and the quantity in 7; at
    // n 42, "宫保鸡丁" leaves 10 blanks, and "38" and "2" each get 6.
    GbkText item =
        name + Blanks(n - Width(name) - 24) +
        RightAligned(
            G(platform::money::FormatMoney(line.AsMoney("Dish_Price"))), 8) +
        RightAligned(G(platform::money::FormatQuantity(
                         platform::money::Quantity::FromUnits(
                             line.AsMoney("Dish_Amount").units()))),
                     7);
    // A free line prints 赠送 in place of its subtotal and adds nothing, so 76.00 plus 12.50 with a
    // free beer totals 88.50.
    if (line.AsBool("Dish_Statue_Free")) {
      item += Blanks(5) + G("赠送");
    } else {
      item += RightAligned(G(FormatMoney2(line.AsMoney("Dish_SubTotal"))), 9);
      total += line.AsMoney("Dish_SubTotal");
    }
    out.push_back(item);
  }
  out.push_back(Hyphens(n));
  const GbkText total_text = G(FormatMoney2(total));
  // Aligned in w: "88.50" leaves 21-5-8 = 8 leading blanks.
  out.push_back(profile.CmdDbWd + Blanks(w - Width(total_text) - 8) +
                G("消费金额:") + total_text);
  out.push_back(profile.CmdInit + Hyphens(n));
  if (!data.tel.empty()) out.push_back(G("订餐电话:" + data.tel));
  out.push_back(GbkText());
  for (int i = 0; i < profile.SpaceCount; ++i) out.push_back(G(" "));
  out.push_back(profile.CmdCut);
  GbkText text;
  // Every line, the cut command included, ends in CR LF.
  for (const GbkText& line : out) text += line + GbkText("\r\n");
  return text;
}

}  // namespace

void DoPrintBillQuery(HandlerServices& services, const GateCall& call,
                      GateLines& lines) {
  const gate::GateRequest request = ReadGateRequest(lines);
  HandSetOperator hand;
  try {
    hand = CheckHandSetOperator(request, services.hand_sets);
  } catch (const Refusal& refusal) {
    // A failed handset check answers before the desk is even read.
    lines = {call.header, G(refusal.what())};
    return;
  }
  const std::string table = request.Read(2, LineKind::kHead).ReadText("desk");
  const ServerData& data = services.data;
  try {
    GbkText ticket;
    std::string handset_port;
    long long table_counter = 0;
    {
      Connection conn = OpenBackendConnection(data);
      CheckPrivilege(conn, hand.operator_id, kQueryModule, 0, kQueryModuleText);
      // Takes the lowest Bill_ID among the table's bills in status 0 or 10; if there is none, the
      // table counts as not opened.
      const std::optional<Row> bill = conn.QueryFirst(
          "SELECT * FROM H_C_BillInfo WHERE Table_ID = ? AND CurrentStatus IN "
          "(0, 10) ORDER BY Bill_ID",
          {table});
      if (!bill) throw Refusal(table + " 未开台,请开台后操作.");
      const std::vector<Row> bill_lines = conn.Query(
          "SELECT * FROM H_C_BillDetail WHERE Bill_ID = ? ORDER BY ID",
          {bill->AsText("Bill_ID")});
      if (bill_lines.empty()) throw Refusal(table + " 未点单.");
      ticket = TicketText(
          data, *bill, bill_lines, table,
          FormatShortDateTime(services.server_time.value(), false).substr(3));
      // Without a table row, the port stays empty and the counter stays 0.
      if (const auto row = conn.QueryFirst(
              "SELECT HandsetPort, HsPrintKtBillCmpt FROM H_B_Table WHERE "
              "Table_ID = ?",
              {table})) {
        handset_port = row->AsText("HandsetPort");
        table_counter = row->AsInt("HsPrintKtBillCmpt");
      }
    }
    const CounterList counters{data.FCounterNames, data.FCounterIPs,
                               data.computer_name};
    const TicketPrinterChoice choice =
        ChooseTicketPrinter(counters, handset_port, table_counter,
                            hand.PayBillComputer, hand.hand_set.text);
    // When no printer is found, the choice's log line becomes the refusal, as in "0 手持隶属款台错误.".
    if (!choice.printer) throw Refusal(choice.log_line);
    const platform::print::PrintOutcome outcome = services.printer.RawPrint(
        kTicketDocument, ticket.view(), *choice.printer);
    // An unsent job is written to the request log and refused with the printer's name.
    if (!outcome.printed) {
      const std::string message = *choice.printer + " 打印机未连接.";
      services.request_log.Append(message);
      throw Refusal(message);
    }
    lines = {call.header, G("打印账单成功！")};
  } catch (const Refusal& refusal) {
    lines = {call.header, G(refusal.what())};
  } catch (const std::exception& error) {
    const std::string failed = table + "打印账单失败";
    lines = {call.header, G(failed + "," +
                            FailureReason(error, services.run_list,
                                          hand.hand_set.text, failed))};
  }
}

void RegisterBillQueryTicket(GateCommandTable& table,
                             HandlerServices& services) {
  table.Register("DKYD", [&services](const GateCall& call, GateLines& lines) {
    DoPrintBillQuery(services, call, lines);
  });
}

}  // namespace backend
