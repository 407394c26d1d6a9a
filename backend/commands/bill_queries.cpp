#include "backend/commands/bill_queries.h"

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "backend/gate/gate_checks.h"
#include "backend/gate/handler_failure.h"
#include "backend/service/run_list.h"
#include "backend/service/server_data.h"
#include "backend/service/server_time.h"
#include "backend/tables/base_tables.h"
#include "backoffice/common/host/run_log.h"
#include "backoffice/summary/round_amount.h"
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
using platform::money::FormatMoney;
using platform::money::FormatMoney2;
using platform::money::Money;
using platform::money::Quantity;
using platform::text::GbkText;

// Converts UTF-8 to GBK; every literal and database text passes through it before it enters an
// answer.
GbkText G(std::string_view utf8) { return platform::text::ToGbk(utf8); }

// Right 0 of module "0303" looks at bills.
constexpr std::string_view kQueryModule = "0303";
// Module name used in the refusal text, as in "0002 工号未设置 查单 权限.".
constexpr std::string_view kQueryModuleText = "查单";

// `text` followed by blanks up to `width` bytes; a longer text is kept whole
// and moves what follows it.
GbkText PadRight(const GbkText& text, std::size_t width) {
  // FixLenStr is reached only for texts shorter than `width`, so here it only pads.
  return text.size() >= width ? text : platform::text::FixLenStr(text, width);
}

// Right-aligns in `width` bytes, e.g. "1" in 3 gives "  1".
GbkText PadLeft(const GbkText& text, std::size_t width) {
  return platform::text::PadLeftStr(text, width, ' ');
}

// "hh:mm:ss" of a stored time.
std::string ClockText(platform::db::DateTime time) {
  // Time of day is the distance from the start of its day, floored to whole seconds; 2024-06-01
  // 12:34:56.7 gives "12:34:56".
  const auto day = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::hh_mm_ss clock(
      std::chrono::floor<std::chrono::seconds>(time - day));
  // Hours stay below 24, so the eight characters and the terminator fit.
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d",
                static_cast<int>(clock.hours().count()),
                static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

// The shortest decimal text of a stored quantity (2, 0.375).
std::string QuantityText(const Row& row, std::string_view column) {
  // The column is read as Money and its raw units are reused unchanged as a Quantity.
  return platform::money::FormatQuantity(
      Quantity::FromUnits(row.AsMoney(column).units()));
}

// A bill line as the query shows it.
struct QueryLine {
  std::string Dish_Name;
  std::string amount_text;
  Quantity Dish_Amount;
  std::string Dish_Unit;
  bool free = false;
  bool table_set = false;
  Money Dish_Price;
  std::string OrderDishs_Name;
  std::string order_time;
  std::string Dish_Flavor;
  std::string Dish_OrderID;
  Money Dish_SubTotal;

  // Amount x price as "%.2f" shows it.
  Money Shown() const {
    // E.g. 0.3 at 58 gives 17.40, the figure AddBillLines adds for a line.
    return platform::money::MulQuantity(Dish_Price, Dish_Amount).RoundedTo(2);
  }
};

// Rows come in ID order, which is the order the answer lists them in.
std::vector<QueryLine> LoadQueryLines(Connection& conn,
                                      const std::string& bill_id) {
  std::vector<QueryLine> lines;
  for (const Row& row : conn.Query(
           "SELECT Dish_Name, Dish_Amount, Dish_Unit, Dish_Statue_Free, "
           "Dish_Statue_TableSet, Dish_Price, OrderDishs_Name, Dish_OrderTime, "
           "Dish_Flavor, Dish_OrderID, Dish_SubTotal FROM H_C_BillDetail "
           "WHERE Bill_ID = ? ORDER BY ID",
           {bill_id})) {
    QueryLine line;
    line.Dish_Name = row.AsText("Dish_Name");
    line.amount_text = QuantityText(row, "Dish_Amount");
    line.Dish_Amount = Quantity::FromUnits(row.AsMoney("Dish_Amount").units());
    line.Dish_Unit = row.AsText("Dish_Unit");
    line.free = row.AsBool("Dish_Statue_Free");
    line.table_set = row.AsBool("Dish_Statue_TableSet");
    line.Dish_Price = row.AsMoney("Dish_Price");
    line.OrderDishs_Name = row.AsText("OrderDishs_Name");
    line.order_time = ClockText(row.AsDateTime("Dish_OrderTime"));
    line.Dish_Flavor = row.AsText("Dish_Flavor");
    line.Dish_OrderID = row.AsText("Dish_OrderID");
    line.Dish_SubTotal = row.AsMoney("Dish_SubTotal");
    lines.push_back(std::move(line));
  }
  return lines;
}

// A dish line of the answer by the gate table (ZDCX kBillDish): the gateway
// finds the marker "⊙" and reads the fields after it at fixed places, so
// those are cut to their widths, while a longer quantity or unit before it
// is written whole.
struct DishLineFields {
  std::string name;
  std::string amount;
  std::string unit;
  bool free = false;
  std::string price;  // empty: blanks
  std::string waiter;
  std::string time;
  std::string flavour;
  std::string order_id;
};

// The free flag becomes "$" in the field after the marker, giving "⊙$ " on a free line.
GbkText DishLine(const DishLineFields& fields) {
  return gate::GateLineBuilder("ZDCX", LineKind::kBillDish)
      .Set("name", fields.name)
      .Set("quantity", fields.amount)
      .Set("unit", fields.unit)
      .Set("free", fields.free ? "$" : "")
      .Set("price", fields.price)
      .Set("waiter", fields.waiter)
      .Set("time", fields.time)
      .Set("tastes", fields.flavour)
      .Set("order_id", fields.order_id)
      .Build();
}

// `blank_price` hides the price of package members, whose price is in the package line.
GbkText DishLineOf(const QueryLine& line, bool blank_price) {
  return DishLine({line.Dish_Name, line.amount_text, line.Dish_Unit, line.free,
                   blank_price ? "" : FormatMoney(line.Dish_Price),
                   line.OrderDishs_Name, line.order_time, line.Dish_Flavor,
                   line.Dish_OrderID});
}

// "包桌": quantity 1 and the package price; the rest blank up to column 99.
GbkText PackageLine(Money table_money) {
  return DishLine(
      {"包桌", "1", "", false, FormatMoney(table_money), "", "", "", ""});
}

// "折扣金额": its quantity and unit one byte narrower than a dish line's, so
// its marker and the fields after it stand one column further left (the
// gateway finds the marker wherever it stands); ends with "0" at 99.
GbkText AdjustmentLine(Money amount, const std::vector<QueryLine>& lines) {
  // The last bill line supplies the waiter and time columns; with no lines both stay blank.
  const QueryLine* last = lines.empty() ? nullptr : &lines.back();
  // Widths are name 20, quantity 3, unit 4, marker 4, amount 9, waiter 10, time 8 and 40 blanks
  // where flavours stand, which puts the final "0" at byte 99.
  GbkText line = platform::text::FixLenStr(G("折扣金额"), 20);
  line += PadLeft(G("1"), 3);
  line += PadRight(G("例"), 4);
  line += PadRight(G("⊙"), 4);
  // A longer amount is kept whole and pushes the later fields right.
  line += PadRight(G(FormatMoney2(amount)), 9);
  line += platform::text::FixLenStr(G(last ? last->OrderDishs_Name : ""), 10);
  line += PadRight(G(last ? last->order_time : ""), 8);
  line += PadRight(GbkText(), 40);
  // Stands where a dish line carries its order id.
  line += G("0");
  return line;
}

// A checked bill lists every line in order and compares the stored ActualPay with the sum of its
// lines. An open bill puts the package line and its unpriced members first, then the other lines,
// and adjusts by the rounding of its own sum.
void AddBillLines(const ServerData& data, const Row& bill,
                  const std::vector<QueryLine>& lines, GateLines& answer) {
  const Money table_money = bill.AsMoney("TableMealMoney");
  // A bill counts as a package when TableMealMoney is above zero.
  const bool package = table_money > Money();
  const bool checked = bill.AsBool("IfBillChecked");
  // E.g. "人数4 共4道菜,合计101.00"; the count includes free lines, and the total is the stored
  // TotalMealMoney.
  const std::string head = "人数" + std::to_string(bill.AsInt("CustAmount")) +
                           " 共" + std::to_string(lines.size()) + "道菜,合计" +
                           FormatMoney2(bill.AsMoney("TotalMealMoney"));
  if (checked) {
    const Money actual_pay = bill.AsMoney("ActualPay");
    answer.push_back(G(head + ",应收" + FormatMoney2(actual_pay)));
    Money sum;
    for (const QueryLine& line : lines) {
      answer.push_back(DishLineOf(line, package && line.table_set));
      // Checked bills sum every line, free ones included: the shown amount on a package bill,
      // otherwise the stored subtotal.
      sum += package ? line.Shown() : line.Dish_SubTotal;
    }
    // Comparing two-place texts ignores differences smaller than a cent.
    if (FormatMoney2(actual_pay) != FormatMoney2(sum)) {
      answer.push_back(AdjustmentLine(actual_pay - sum, lines));
    }
    return;
  }
  answer.push_back(G(head));
  Money sum;
  if (package) {
    // The package price is counted once, and its members are listed unpriced and left out of the
    // sum by the loop below.
    sum += table_money;
    answer.push_back(PackageLine(table_money));
    for (const QueryLine& line : lines) {
      if (line.table_set) answer.push_back(DishLineOf(line, true));
    }
  }
  for (const QueryLine& line : lines) {
    if (package && line.table_set) continue;
    answer.push_back(DishLineOf(line, false));
    // Free lines are shown but add nothing.
    if (!line.free) sum += line.Shown();
  }
  // With whole-yuan precision, 57.40 rounds to 57, so the difference is -0.40 and an adjustment
  // line follows.
  const Money difference =
      backoffice::summary::RoundAmount(data.precision_mode, sum) - sum;
  if (FormatMoney2(difference) != "0.00") {
    answer.push_back(AdjustmentLine(difference, lines));
  }
}

// The open bill of `table` (CurrentStatus 0 or 10), read without a lock.
std::optional<Row> FindOpenBill(Connection& conn, const std::string& table) {
  // The table is matched exactly, so "A001" never finds A012's bill; with several open bills the
  // lowest Bill_ID wins.
  return conn.QueryFirst(
      "SELECT * FROM H_C_BillInfo WHERE Table_ID = ? AND CurrentStatus IN "
      "(0, 10) ORDER BY Bill_ID",
      {table});
}

std::string Desk(const gate::GateRequest& request) {
  return request.Read(2, LineKind::kHead).ReadText("desk");
}

// "%.2f" right-aligned in 9.
std::string Amount9(Money amount) {
  const std::string text = FormatMoney2(amount);
  return text.size() >= 9 ? text : std::string(9 - text.size(), ' ') + text;
}

}  // namespace

// Every path returns header plus answer lines; exceptions never leave this function.
GateLines QueryBillAnswer(HandlerServices& services, const GateCall& call,
                          const gate::GateRequest& request) {
  try {
    const std::string table = Desk(request);
    // An empty table asks for the sold-out list, whoever asks.
    if (table.empty() || table == "0000") {
      // A database out of reach is said, not answered as a fresh list.
      Connection conn = OpenBackendConnection(services.data);
      RunList& run_list = services.run_list;
      // Run-log entries of the export go to the run list.
      ExportSoldOutTable(
          conn,
          [&run_list](std::string_view source, std::string_view text) {
            run_list.AddRunInfo(source, text);
          },
          services.server_time.RunText());
      // The answer is a single blank line after the header.
      return {call.header, GbkText(" ")};
    }
    const HandSetOperator hand =
        CheckHandSetOperator(request, services.hand_sets);
    Connection conn = OpenBackendConnection(services.data);
    // Right 0 of module "0303"; an operator without it is refused here.
    CheckPrivilege(conn, hand.operator_id, kQueryModule, 0, kQueryModuleText);
    const std::optional<Row> bill = FindOpenBill(conn, table);
    if (!bill) return {call.header, G("桌台是空台!")};
    const std::vector<QueryLine> lines =
        LoadQueryLines(conn, bill->AsText("Bill_ID"));
    GateLines answer{call.header};
    AddBillLines(services.data, *bill, lines, answer);
    return answer;
  } catch (const Refusal& refusal) {
    return {call.header, G(refusal.what())};
  } catch (const std::exception& error) {
    // Other failures are logged with the handset and desk, and their reason is appended to the
    // error text.
    return {call.header,
            G("桌台查询发生错误," +
              FailureReason(error, services.run_list, ReadHandSet(request).text,
                            Desk(request) + " 桌台查询发生错误"))};
  }
}

// The request lines are replaced in place by the answer.
void DoQueryBill(HandlerServices& services, const GateCall& call,
                 GateLines& lines) {
  const gate::GateRequest request = ReadGateRequest(lines);
  lines = QueryBillAnswer(services, call, request);
}

// DISTINCT lists a table with several open bills once; ORDER BY Table_ID puts "A012开台" before
// "B001开台".
void DoListOpenTables(HandlerServices& services, const GateCall& call,
                      GateLines& lines) {
  lines = {call.header};
  try {
    Connection conn = OpenBackendConnection(services.data);
    for (const Row& row :
         conn.Query("Select Distinct Table_ID from H_C_BillInfo where "
                    "CurrentStatus in (0,10) Order by Table_ID")) {
      // Ids shorter than 4 bytes are padded; longer ids are kept whole.
      lines.push_back(PadRight(G(row.AsText("Table_ID")), 4) + G("开台"));
    }
  } catch (const std::exception& error) {
    // Never an empty list, which would show every table free.
    lines = {call.header, G("桌台刷新失败," + ReasonOf(error))};
    services.run_list.AddRunInfo("ZZSX",
                                 std::string("发生错误,") + error.what());
  }
}

// Only the handset check can refuse before the success line; everything after it only adds amount
// lines.
void DoDiscountTotal(HandlerServices& services, const GateCall& call,
                     GateLines& lines) {
  const gate::GateRequest request = ReadGateRequest(lines);
  try {
    CheckHandSetOperator(request, services.hand_sets);
  } catch (const Refusal& refusal) {
    lines = {call.header, G(refusal.what())};
    return;
  }
  const std::string table = Desk(request);
  lines = {call.header, G(table + "折扣成功！")};
  // The amounts are a courtesy: a failure keeps the answer as it is; only a
  // database that cannot be reached refuses, as every command does.
  try {
    Connection conn = OpenBackendConnection(services.data);
    const std::optional<Row> bill = FindOpenBill(conn, table);
    // No open bill: the answer stays the success line alone.
    if (!bill) return;
    const Money business = bill->AsMoney("BusinessMoney");
    const Money actual_pay = bill->AsMoney("ActualPay");
    // An unchecked bill shows its TotalMealMoney. A checked bill whose due equals BusinessMoney
    // shows one line. Otherwise it shows the business amount, the discount and the due, e.g. 50.50
    // − 45.45 = 5.05.
    if (!bill->AsBool("IfBillChecked")) {
      lines.push_back(
          G("点单合计：" + FormatMoney2(bill->AsMoney("TotalMealMoney"))));
    } else if (FormatMoney2(business) == FormatMoney2(actual_pay)) {
      lines.push_back(G("点单合计：" + FormatMoney2(actual_pay)));
    } else {
      lines.push_back(G("点单合计：" + Amount9(business)));
      lines.push_back(G("优惠金额：" + Amount9(business - actual_pay)));
      lines.push_back(G("---------------------"));
      lines.push_back(G("应收金额：" + Amount9(actual_pay)));
    }
  } catch (const std::exception& error) {
    // Any other failure is swallowed, and the success answer stands.
    if (IsDatabaseDown(error)) {
      lines = {call.header, G(table + "折扣失败," +
                              FailureReason(error, services.run_list,
                                            ReadHandSet(request).text,
                                            table + " 折扣失败"))};
    }
  }
}

// A fixed name, a fixed phone text, today's local date twice and "1".
void DoReservationInfo(const platform::core::Clock& clock, const GateCall& call,
                       GateLines& lines) {
  const std::string date =
      backoffice::common::LocalStamp(clock.Now(), "%Y-%m-%d");
  lines = {call.header, G("客户姓名"), G("1390000000"),
           G(date),     G(date),       G("1")};
}

void DoReservationArrive(const GateCall& call, GateLines& lines) {
  const gate::GateRequest request = ReadGateRequest(lines);
  lines = {call.header, G(Desk(request) + "预定抵达")};
}

// Lambdas hold `services` and `clock` by reference; YDDD needs neither and is registered directly.
void RegisterBillQueryCommands(GateCommandTable& table,
                               HandlerServices& services,
                               const platform::core::Clock& clock) {
  table.Register("ZDCX", [&services](const GateCall& call, GateLines& lines) {
    DoQueryBill(services, call, lines);
  });
  table.Register("ZZSX", [&services](const GateCall& call, GateLines& lines) {
    DoListOpenTables(services, call, lines);
  });
  table.Register("ZDZ", [&services](const GateCall& call, GateLines& lines) {
    DoDiscountTotal(services, call, lines);
  });
  table.Register("THYD", [&clock](const GateCall& call, GateLines& lines) {
    DoReservationInfo(clock, call, lines);
  });
  table.Register("YDDD", DoReservationArrive);
}

}  // namespace backend
