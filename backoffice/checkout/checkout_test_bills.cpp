/*
 * Builds database and file fixtures for the checkout tests. InsertBill writes a TestBill's header
 * row and one detail row per line, deriving money columns that the test leaves negative. PlainBill
 * builds a simple bill to pass to it. SumLines and CountRows read results back, and TablesText
 * dumps whole tables for comparison. WritePayBillIni and WritePayBillText write
 * OptFile/PayBill.ini in GBK, and PreparePlatformBill and InsertSettledHistory seed larger data
 * sets.
 */
#include "backoffice/checkout/checkout_test_bills.h"

#include <fstream>
#include <utility>

#include "platform/db/insert_row.h"
#include "platform/db/sql_value.h"
#include "platform/db/transaction.h"
#include "platform/money/quantity.h"
#include "platform/text/cp936.h"

namespace backoffice::checkout::testing {
namespace {

// "H" and ten digits of the number `i` as the backend writes it.
std::string BillIdOf(platform::db::Backend backend, const std::string& i) {
  // Returns SQL expression text, not an id: `i` is an SQL expression spliced in and evaluated per
  // generated row. For example, i = 7 gives H0000000007 on both backends.
  return backend == platform::db::Backend::kPostgresql
             ? "'H' || lpad(CAST(" + i + " AS text), 10, '0')"
             : "printf('H%010d', " + i + ")";
}

}  // namespace

using platform::db::InsertRow;
using platform::money::Money;
using platform::money::Quantity;

void InsertBill(platform::db::Connection& conn, const TestBill& bill) {
  // Table_Name is always the same fixed text, and DishCount is the number of lines the bill
  // carries.
  InsertRow(conn, "H_C_BillInfo",
            {{"Bill_ID", bill.Bill_ID},
             {"Bill_Guidcode", bill.Bill_Guidcode},
             {"Table_ID", bill.Table_ID},
             {"Table_Name", "大厅1号"},
             {"Hall_ID", bill.Hall_ID},
             {"CurrentStatus", bill.CurrentStatus},
             {"PayingCounterID", bill.PayingCounterID},
             {"IfBillChecked", bill.IfBillChecked},
             {"ActualPay", bill.ActualPay},
             {"ServiceMoney", bill.ServiceMoney},
             {"DisCount", bill.DisCount},
             {"dishdstMoney", bill.dishdstMoney},
             {"DisCountRate", bill.DisCountRate},
             {"BillParameter", bill.BillParameter},
             {"RoundingMoney", bill.RoundingMoney},
             {"TableMealMoney", bill.TableMealMoney},
             {"CardType", bill.CardType},
             {"DstCard_ID", bill.DstCard_ID},
             {"Guest_ID", bill.Guest_ID},
             {"DishCount", static_cast<int>(bill.lines.size())}});
  int order = 0;
  for (const TestLine& line : bill.lines) {
    // A value below a default Money marks a price as not given, and the line's Dish_Price is used
    // instead.
    const Money original = line.Dish_OriginalPrice < Money()
                               ? line.Dish_Price
                               : line.Dish_OriginalPrice;
    // An omitted subtotal is price times amount; the same value is also written as Dish_ActualPay.
    const Money subtotal =
        line.Dish_SubTotal < Money()
            ? platform::money::MulQuantity(line.Dish_Price, line.Dish_Amount)
            : line.Dish_SubTotal;
    // An omitted business money uses the original price, so it differs from the subtotal only when
    // the two prices differ.
    const Money business =
        line.Dish_BusinessMoney < Money()
            ? platform::money::MulQuantity(original, line.Dish_Amount)
            : line.Dish_BusinessMoney;
    InsertRow(conn, "H_C_BillDetail",
              {{"Bill_ID", bill.Bill_ID},
               {"Dish_OrderID", ++order},
               {"Dish_ID", line.Dish_ID},
               {"Dish_Name", line.Dish_Name},
               {"Dish_Class", line.Dish_Class},
               {"Dish_UnitID", line.Dish_UnitID},
               {"Table_ID", bill.Table_ID},
               {"Hall_ID", bill.Hall_ID},
               {"Dish_Amount", Money::FromUnits(line.Dish_Amount.units())},
               {"Dish_Price", line.Dish_Price},
               {"Dish_OriginalPrice", original},
               {"Dish_SubTotal", subtotal},
               {"Dish_BusinessMoney", business},
               {"Dish_ActualPay", subtotal},
               {"Dish_Statue_TableSet", line.Dish_Statue_TableSet},
               {"Dish_Statue_Free", line.Dish_Statue_Free},
               {"dishdiscount", line.dishdiscount},
               {"Dish_Discount", line.Dish_DisCount},
               {"ifNotAllBillDst", line.ifNotAllBillDst},
               {"Dish_IfDiscount", line.Dish_IfDiscount},
               {"Dish_IfRounding", line.Dish_IfRounding},
               {"Dish_ModifyedDishPrice", line.Dish_ModifyedDishPrice}});
  }
}

// Builds lines-1 identical 拍黄瓜 lines and one 清蒸鲈鱼 line last, with ActualPay summed as price times
// amount over all of them. With lines = 1 only the fish line remains, and with 0 the bill has no
// lines.
TestBill PlainBill(const std::string& bill_id, int lines) {
  TestBill bill;
  bill.Bill_ID = bill_id;
  for (int i = 0; i < lines; ++i) {
    TestLine line;
    line.Dish_ID = "01101";
    line.Dish_Name = "拍黄瓜";
    line.Dish_Price = Money::FromUnits(125000);
    if (i + 1 == lines) {
      line.Dish_ID = "02104";
      line.Dish_Name = "清蒸鲈鱼";
      line.Dish_UnitID = 6;
      line.Dish_Amount = Quantity::FromUnits(3750);
      line.Dish_Price = Money::FromYuan(58);
    }
    bill.ActualPay +=
        platform::money::MulQuantity(line.Dish_Price, line.Dish_Amount);
    bill.lines.push_back(line);
  }
  return bill;
}

// `column` is spliced into the SQL, so it may be any expression over H_C_BillDetail. A bill with
// no lines gives a default Money.
Money SumLines(platform::db::Connection& conn, const std::string& bill_id,
               const std::string& column) {
  Money sum;
  for (const auto& row :
       conn.Query("SELECT " + column + " FROM H_C_BillDetail WHERE Bill_ID = ?",
                  {bill_id})) {
    sum += row.AsMoney(0);
  }
  return sum;
}

// COUNT(*) always returns one row, so the dereference of QueryFirst's result has a row to read;
// table and key column are spliced in as text.
std::int64_t CountRows(platform::db::Connection& conn, const std::string& table,
                       const std::string& key_column, const std::string& key) {
  return conn
      .QueryFirst("SELECT COUNT(*) AS n FROM " + table + " WHERE " +
                      key_column + " = ?",
                  {key})
      ->AsInt("n");
}

void WritePayBillIni(const std::filesystem::path& app_dir,
                     const std::string& bill_id, const std::string& amt,
                     const std::vector<IniPayLine>& lines,
                     const std::vector<std::string>& extra) {
  // Builds [PayInfo] with Billid, an amt line only when amt is non-empty, and each extra line as
  // given. Then comes [PayWay] with n=n per pay line and one [n] section each. Two pay lines give
  // 1=1 and 2=2, followed by sections [1] and [2].
  std::string text = "[PayInfo]\r\nBillid=" + bill_id + "\r\n";
  if (!amt.empty()) text += "amt=" + amt + "\r\n";
  for (const std::string& line : extra) text += line + "\r\n";
  text += "[PayWay]\r\n";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    text += std::to_string(i + 1) + "=" + std::to_string(i + 1) + "\r\n";
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    text += "[" + std::to_string(i + 1) + "]\r\npaymode=" + lines[i].paymode +
            "\r\nname=" + lines[i].name + "\r\nmoneys=" + lines[i].moneys +
            "\r\n";
  }
  WritePayBillText(app_dir, text);
}

void WritePayBillText(const std::filesystem::path& app_dir,
                      const std::string& utf8) {
  std::filesystem::create_directories(app_dir / "OptFile");
  // Binary mode keeps the CRLF line ends as written, and the text is converted to GBK bytes before
  // it is stored.
  std::ofstream out(app_dir / "OptFile" / "PayBill.ini", std::ios::binary);
  out << platform::text::ToGbk(utf8).bytes();
}

// Dumps each table as a "[name]" line followed by its rows ordered by the first column, with cells
// joined by "|" and NULL cells shown as NULL.
std::string TablesText(platform::db::Connection& conn,
                       const std::vector<std::string>& tables) {
  std::string text;
  for (const std::string& table : tables) {
    text += "[" + table + "]\n";
    for (const auto& row :
         conn.Query("SELECT * FROM " + table + " ORDER BY 1")) {
      for (std::size_t i = 0; i < row.size(); ++i) {
        text += row.cell(i).value_or("NULL") + "|";
      }
      text += "\n";
    }
  }
  return text;
}

const std::vector<std::string>& SettlementTables() {
  // The list is built once on first use and then shared by every caller.
  static const std::vector<std::string> tables = {
      "H_C_BillInfo",    "H_C_BillDetail",    "H_C_BillGroupDetail",
      "H_C_BillPayment", "H_C_PaymentTicket", "H_C_ArchivesBillIndex",
      "H_C_WxPayedInfo", "H_S_WshJfRecord",   "H_B_Card"};
  return tables;
}

// Enables every payment mode and sets the api fields of H_S_WxDc row 1. It then inserts bill B1 on
// table A001 with one line at 88 yuan, leaving the other fields at the TestBill defaults.
void PreparePlatformBill(platform::db::Connection& conn) {
  conn.Execute("UPDATE H_B_PaymentMode SET ifUse = 1");
  conn.Execute(
      "UPDATE H_S_WxDc SET apiNo = 'M1', apiKey = 'DCKEY' WHERE ID = 1");
  TestBill bill;
  bill.Bill_ID = "B1";
  bill.Table_ID = "A001";
  TestLine line;
  line.Dish_Price = platform::money::Money::FromYuan(88);
  bill.lines = {line};
  InsertBill(conn, bill);
}

void InsertSettledHistory(platform::db::Connection& conn, int bills) {
  // Generates N settled bills with ten detail lines and three payments each. Zero returns at once
  // without touching the database.
  if (bills == 0) return;
  const platform::db::Backend backend = conn.backend();
  // The recursive CTE counts i from 1; each statement closes it with its own row count and its own
  // SELECT.
  const std::string numbers =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
      "SELECT i + 1 FROM n WHERE i < ";
  // The three inserts are committed together by the Commit at the end.
  platform::db::Transaction transaction(conn);
  conn.Execute(
      "INSERT INTO H_C_BillInfo (Bill_ID, Bill_Guidcode, Table_ID, Hall_ID, "
      "CurrentStatus, IfBillChecked, Lsh, ActualPay, DisCountRate, "
      "PayBillComputer_ID) " +
      numbers + std::to_string(bills) + ") SELECT " + BillIdOf(backend, "i") +
      ", '{history}', 'A001', 1, 1, 1, i, 134.25, 100, 1 FROM n");
  conn.Execute(
      "INSERT INTO H_C_BillDetail (Bill_ID, Dish_OrderID, Dish_ID, Dish_Name, "
      "Dish_Amount, Dish_Price, Dish_OriginalPrice, Dish_SubTotal, "
      "Dish_ActualPay, Dish_Discount) " +
      numbers + std::to_string(bills * 10) + ") SELECT " +
      BillIdOf(backend, "(i - 1) / 10 + 1") +
      ", (i - 1) % 10 + 1, '01101', '拍黄瓜', 1, 12.5, 12.5, 12.5, 12.5, 100 "
      "FROM n");
  // Payment row i belongs to bill (i-1)/3+1 with IndexID (i-1)%3+1. For example, i = 5 goes to
  // bill 2, index 2.
  conn.Execute(
      "INSERT INTO H_C_BillPayment (Bill_ID, PayMode, PayModeName, PayAmount, "
      "IndexID, Waiter_ID) " +
      numbers + std::to_string(bills * 3) + ") SELECT " +
      BillIdOf(backend, "(i - 1) / 3 + 1") +
      ", 4, '微信', 44.75, (i - 1) % 3 + 1, '998' FROM n");
  transaction.Commit();
}

}  // namespace backoffice::checkout::testing
