#include "backoffice/summary/collect_test_bills.h"

#include "platform/files/ini_file.h"
#include "platform/money/money_text.h"

namespace backoffice::summary::testing {

using platform::money::Money;

namespace {

Money Yuan(const char* text) { return *platform::money::ParseMoney(text); }

}  // namespace

void InsertBill(platform::db::Connection& conn, const TestBill& bill) {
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
  if (conn.Execute("UPDATE H_S_Character SET Selected = ? WHERE "
                   "Character_ID = ?",
                   {on, code}) == 0) {
    conn.Execute(
        "INSERT INTO H_S_Character (Character_ID, Selected) VALUES (?, ?)",
        {code, on});
  }
}

void SetPrecision(platform::db::Connection& conn, int mode) {
  conn.Execute("UPDATE H_S_CheckPrecision SET PrecisionNum = ?", {mode});
}

void WriteCollectIni(
    const std::filesystem::path& app_dir,
    const std::vector<std::pair<std::string, std::string>>& keys) {
  platform::files::IniFile ini(app_dir / "OptFile" / "Collect.ini");
  ini.EraseSection("Collection");
  for (const auto& [key, value] : keys) {
    ini.WriteString("Collection", key, value);
  }
}

std::string HeaderMoney(platform::db::Connection& conn,
                        const std::string& bill_id, const char* column) {
  const auto row = conn.QueryFirst(
      "SELECT * FROM H_C_BillInfo WHERE Bill_ID = ?", {bill_id});
  return platform::money::FormatMoney2(row->AsMoney(column));
}

std::string LineMoney(platform::db::Connection& conn,
                      const std::string& bill_id, const char* column) {
  std::string joined;
  for (const platform::db::Row& row :
       conn.Query("SELECT * FROM H_C_BillDetail WHERE Bill_ID = ? ORDER BY ID",
                  {bill_id})) {
    if (!joined.empty()) joined += " ";
    joined += platform::money::FormatMoney2(row.AsMoney(column));
  }
  return joined;
}

}  // namespace backoffice::summary::testing
