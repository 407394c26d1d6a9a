/*
 * Seeds the test database and the hand-over file with bills for the collection tests, and reads
 * the collected money back. InsertBill and InsertLines write a header and its H_C_BillDetail rows
 * from decimal texts parsed to exact Money. SetSwitch and SetPrecision set an H_S_Character switch
 * and the precision mode, and WriteCollectIni rewrites the [Collection] section.
 * InsertLeftoverBill chains these for one LeftoverBills case. HeaderMoney and LineMoney then give
 * the written columns as two-place text, to compare with the case's expected strings.
 */
#include "backoffice/summary/collect_test_bills.h"

#include "platform/files/ini_file.h"
#include "platform/money/money_text.h"

namespace backoffice::summary::testing {

using platform::money::Money;

namespace {

// Turns a decimal text of the test data, such as "1.13", into exact Money, so no binary fraction
// enters a seeded row.
Money Yuan(const char* text) { return *platform::money::ParseMoney(text); }

}  // namespace

void InsertBill(platform::db::Connection& conn, const TestBill& bill) {
  // Only the id, guid, table, status, paying counter and table-meal money come from `bill`; every
  // other column, CollectTimes 0 among them, takes the same fixed value for every bill.
  conn.Execute(
      "INSERT INTO H_C_BillInfo (Bill_ID, Bill_Guidcode, Table_ID, "
      "Table_Name, Table_Type, Hall_ID, CurrentStatus, PayingCounterID, "
      "CollectTimes, TableMealMoney, CustAmount) "
      "VALUES (?, ?, ?, '大厅1号', 1, 1, ?, ?, 0, ?, 2)",
      {bill.Bill_ID, bill.Guid, bill.Table_ID, bill.CurrentStatus,
       bill.PayingCounterID, Yuan(bill.TableMealMoney)});
}

void InsertLines(platform::db::Connection& conn, const std::string& bill_id,
                 const std::vector<TestLine>& lines) {
  int order = 0;
  for (const TestLine& line : lines) {
    platform::db::Params values;
    values.Set("bill", bill_id)
        .Set("order", ++order)
        .Set("dish", line.Dish_ID)
        .Set("name", line.Dish_Name)
        .Set("unit", line.Dish_UnitID)
        .Set("amount", Yuan(line.Amount))
        .Set("price", Yuan(line.Price))
        .Set("original",
             Yuan(line.OriginalPrice ? line.OriginalPrice : line.Price))
        .Set("class", line.Dish_Class)
        .Set("if_discount", line.IfDiscount)
        .Set("if_rounding", line.IfRounding)
        .Set("service", line.IfCalcService)
        .Set("own", line.dishdiscount)
        .Set("rate", line.Dish_DisCount)
        .Set("not_all", line.ifNotAllBillDst)
        .Set("free", line.Free)
        .Set("table_set", line.TableSet)
        .Set("modified", line.ModifyedPrice)
        .Set("estimate", line.IfEstimate)
        .Set("cumulate", line.IfCumulate)
        .Set("ticket", line.IfTicket)
        .Set("use_ticket", line.CanUseTicket);
    // SubTotal, BusinessMoney and ActualPay are written as 0, so any other value in them
    // afterwards comes from a collection; :amount fills both Dish_Amount and Dish_FirstAmount, and
    // GUID, order time, table, hall, CustAmount and counter are fixed on every line.
    conn.Execute(
        "INSERT INTO H_C_BillDetail (Bill_ID, Dish_OrderID, Dish_ID, "
        "Dish_Name, Dish_UnitID, Dish_Unit, Dish_Amount, Dish_FirstAmount, "
        "Dish_Price, Dish_OriginalPrice, Dish_SubTotal, Dish_BusinessMoney, "
        "Dish_ActualPay, Dish_Class, Dish_IfDiscount, Dish_IfRounding, "
        "Dish_IfCalcService, dishdiscount, Dish_Discount, ifNotAllBillDst, "
        "Dish_Statue_Free, Dish_Statue_TableSet, Dish_ModifyedDishPrice, "
        "Dish_IfEstimate, Dish_IfCumulate, Dish_IfTicket, "
        "CanUseTicketConsume, Dish_GUIDCode, Dish_OrderTime, Table_ID, "
        "Hall_ID, CustAmount, CounterComputer_ID) "
        "VALUES (:bill, :order, :dish, :name, :unit, '份', :amount, :amount, "
        ":price, :original, 0, 0, 0, :class, :if_discount, :if_rounding, "
        ":service, :own, :rate, :not_all, :free, :table_set, :modified, "
        ":estimate, :cumulate, :ticket, :use_ticket, "
        "'{AAAAAAAA-0000-0000-0000-000000000000}', '2024-01-01 12:00:00', "
        "'A001', 1, 2, 1)",
        values);
  }
}

void SetSwitch(platform::db::Connection& conn, const char* code, bool on) {
  // Upsert by affected rows: only when the UPDATE touches no row holding `code` is a new row
  // inserted with the wanted value.
  if (conn.Execute("UPDATE H_S_Character SET Selected = ? WHERE "
                   "Character_ID = ?",
                   {on, code}) == 0) {
    conn.Execute(
        "INSERT INTO H_S_Character (Character_ID, Selected) VALUES (?, ?)",
        {code, on});
  }
}

void SetPrecision(platform::db::Connection& conn, int mode) {
  // With no WHERE, every row of H_S_CheckPrecision takes `mode`; on an empty table nothing is
  // written, since no row is inserted.
  conn.Execute("UPDATE H_S_CheckPrecision SET PrecisionNum = ?", {mode});
}

void WriteCollectIni(
    const std::filesystem::path& app_dir,
    const std::vector<std::pair<std::string, std::string>>& keys) {
  platform::files::IniFile ini(app_dir / "OptFile" / "Collect.ini");
  // Erasing the section first drops keys an earlier test wrote, so [Collection] holds just `keys`;
  // other sections stay as they are.
  ini.EraseSection("Collection");
  for (const auto& [key, value] : keys) {
    ini.WriteString("Collection", key, value);
  }
}

const std::vector<LeftoverBill>& LeftoverBills() {
  // The static table below is built on the first call only and returned by reference; each line
  // gets an id, a name and a price and keeps TestLine's other defaults: amount 1, discountable and
  // rounding.
  const auto line = [](const char* id, const char* name, const char* price) {
    TestLine l;
    l.Dish_ID = id;
    l.Dish_Name = name;
    l.Price = price;
    return l;
  };
  // Not discountable, so its 50.00 gives no share and the discount base is the cheaper lines
  // alone.
  TestLine fixed = line("02104", "清蒸鲈鱼", "50");
  fixed.IfDiscount = false;
  const TestLine cucumber = line("01101", "拍黄瓜", "1.13");
  const TestLine rice = line("03101", "米饭", "1.26");
  TestLine own = line("02101", "宫保鸡丁", "20");
  // Its own 50 % on 20.00 gives 10.00 off and 10.00 to pay, with no share of the whole-bill
  // discount.
  own.dishdiscount = true;
  own.Dish_DisCount = 50;
  TestLine free = line("04102", "可乐", "5");
  free.Free = 1;
  const std::vector<std::pair<std::string, std::string>> all_off = {
      {"DisCountRate", "0"}, {"AllDisCount", "0"}};
  const std::vector<std::pair<std::string, std::string>> ninety = {
      {"DisCountRate", "90"}, {"AllDisCount", "0"}};
  // In each case the lines' Dish_ActualPay and Dish_DiscountMoney add up to the header's ActualPay
  // and DisCount; in the first case, 50.39 + 0 + 0 = 50.39 and -0.39 + 1.13 + 1.26 = 2.00.
  static const std::vector<LeftoverBill> bills = {
      // 2.39 off, cut to 2.00: the lines took 0.39 too much.
      {"SC24: the cut goes back on the first line with money left",
       {fixed, cucumber, rice},
       all_off,
       true,
       "50.39",
       "2.00",
       "50.39 0.00 0.00",
       "-0.39 1.13 1.26"},
      // 10 % of 3.39 is 0.34, the shares 0.11 three times.
      {"the fen left lands on the first line with money left",
       {fixed, cucumber, cucumber, cucumber},
       ninety,
       false,
       "53.05",
       "0.34",
       "49.99 1.02 1.02 1.02",
       "0.01 0.11 0.11 0.11"},
      // 10.00 of its own discount, then the bill above.
      {"a line with its own discount takes no leftover",
       {own, fixed, cucumber, cucumber, cucumber},
       ninety,
       false,
       "63.05",
       "10.34",
       "10.00 49.99 1.02 1.02 1.02",
       "10.00 0.01 0.11 0.11 0.11"},
      // No line has money left: the first line that gave its share takes
      // the 0.39 back, never the free line.
      {"SC24 with every line discounted to nothing",
       {free, cucumber, rice},
       all_off,
       true,
       "0.39",
       "2.00",
       "0.00 0.39 0.00",
       "0.00 0.74 1.26"},
  };
  return bills;
}

void InsertLeftoverBill(platform::db::Connection& conn,
                        const std::filesystem::path& app_dir,
                        const std::string& bill_id, const LeftoverBill& bill) {
  // Deleting the header and the lines first lets every case reuse one bill id; the new header
  // keeps TestBill's defaults apart from the id: table A001, status 0 and the test guid.
  conn.Execute("DELETE FROM H_C_BillInfo WHERE Bill_ID = ?", {bill_id});
  conn.Execute("DELETE FROM H_C_BillDetail WHERE Bill_ID = ?", {bill_id});
  SetSwitch(conn, "SC24", bill.SC24);
  // Mode 7 rounds nothing, so the expected texts carry no rounding money.
  SetPrecision(conn, 7);
  TestBill header;
  header.Bill_ID = bill_id;
  InsertBill(conn, header);
  InsertLines(conn, bill_id, bill.lines);
  std::vector<std::pair<std::string, std::string>> keys = {{"billid", bill_id},
                                                           {"tableid", "A001"}};
  keys.insert(keys.end(), bill.ini.begin(), bill.ini.end());
  WriteCollectIni(app_dir, keys);
}

std::string HeaderMoney(platform::db::Connection& conn,
                        const std::string& bill_id, const char* column) {
  // SELECT * lets `column` name any header money column; the first row with the id is read.
  const auto row = conn.QueryFirst(
      "SELECT * FROM H_C_BillInfo WHERE Bill_ID = ?", {bill_id});
  return platform::money::FormatMoney2(row->AsMoney(column));
}

std::string LineMoney(platform::db::Connection& conn,
                      const std::string& bill_id, const char* column) {
  std::string joined;
  // ORDER BY ID gives entry order, which is the order of the expected texts; with no lines the
  // result is "".
  for (const platform::db::Row& row :
       conn.Query("SELECT * FROM H_C_BillDetail WHERE Bill_ID = ? ORDER BY ID",
                  {bill_id})) {
    if (!joined.empty()) joined += " ";
    joined += platform::money::FormatMoney2(row.AsMoney(column));
  }
  return joined;
}

}  // namespace backoffice::summary::testing
