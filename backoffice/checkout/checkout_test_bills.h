// Bills of the demo restaurant for the checkout tests and benchmark: a bill
// header and its lines written straight into H_C_BillInfo and
// H_C_BillDetail, and the PayBill.ini a caller hands over. Tests only; the
// connection's thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "platform/money/money.h"
#include "platform/money/quantity.h"

namespace backoffice::checkout::testing {

struct TestLine {
  std::string Dish_ID = "02101";
  std::string Dish_Name = "宫保鸡丁";
  platform::money::Quantity Dish_Amount =
      platform::money::Quantity::FromInteger(1);
  platform::money::Money Dish_Price = platform::money::Money::FromYuan(38);
  // Unset (negative) values follow the price: original = price, subtotal =
  // amount x price, business money = amount x original price.
  platform::money::Money Dish_OriginalPrice =
      platform::money::Money::FromUnits(-1);
  platform::money::Money Dish_SubTotal = platform::money::Money::FromUnits(-1);
  platform::money::Money Dish_BusinessMoney =
      platform::money::Money::FromUnits(-1);
  int Dish_Class = 1;  // 4 = set meal
  int Dish_UnitID = 1;
  int Dish_Statue_TableSet = 0;
  int Dish_Statue_Free = 0;
  bool dishdiscount = false;
  int Dish_DisCount = 100;
  bool ifNotAllBillDst = false;
  int Dish_IfDiscount = 1;
  bool Dish_IfRounding = true;
  bool Dish_ModifyedDishPrice = false;
};

struct TestBill {
  std::string Bill_ID = "24060100001";
  std::string Table_ID = "A001";
  int Hall_ID = 1;
  int CurrentStatus = 0;
  int PayingCounterID = 0;
  bool IfBillChecked = true;
  std::string Bill_Guidcode = "{00000000-0000-0000-0000-000000000001}";
  platform::money::Money ActualPay;
  platform::money::Money ServiceMoney;
  platform::money::Money DisCount;
  platform::money::Money dishdstMoney;
  int DisCountRate = 100;
  int BillParameter = 0;
  platform::money::Money RoundingMoney;
  platform::money::Money TableMealMoney;
  int CardType = 0;
  std::string DstCard_ID;
  std::string Guest_ID;
  std::vector<TestLine> lines;
};

// Writes the bill and its lines (Dish_OrderID 1, 2, ...). Throws DbError.
void InsertBill(platform::db::Connection& conn, const TestBill& bill);

// Readies the demo restaurant for the platform pages: every payment mode in
// use, the dc78 account M1 with the key DCKEY, and the open bill B1 on
// A001 with one line of 88.00. Throws DbError.
void PreparePlatformBill(platform::db::Connection& conn);

// `bills` settled bills "H0000000001" ... of 10 lines and 3 payments each,
// written by a few set-based statements. Throws DbError.
void InsertSettledHistory(platform::db::Connection& conn, int bills);

// A totalled bill of `lines` ordinary lines of 12.50 (the last one a weighed
// 0.375 x 58.00), no discount, its ActualPay the lines' sum.
TestBill PlainBill(const std::string& bill_id, int lines);

// Σ of the money column `column` of the bill's lines.
platform::money::Money SumLines(platform::db::Connection& conn,
                                const std::string& bill_id,
                                const std::string& column);

// The number of rows of `table` whose `key_column` is `key`.
std::int64_t CountRows(platform::db::Connection& conn, const std::string& table,
                       const std::string& key_column, const std::string& key);

// Every row of `tables` as text, for "nothing was written" checks.
std::string TablesText(platform::db::Connection& conn,
                       const std::vector<std::string>& tables);

// The tables a settlement writes.
const std::vector<std::string>& SettlementTables();

// A payment line of PayBill.ini.
struct IniPayLine {
  std::string paymode;
  std::string name;
  std::string moneys;
};

// Writes app_dir + "OptFile\PayBill.ini" with [PayInfo] Billid, amt and the
// `extra` lines ("key=value", into [PayInfo]), [PayWay] "1", "2", ... and a
// section per line. GBK with CR LF, as the back-end writes it.
void WritePayBillIni(const std::filesystem::path& app_dir,
                     const std::string& bill_id, const std::string& amt,
                     const std::vector<IniPayLine>& lines,
                     const std::vector<std::string>& extra = {});

// Writes `utf8` as app_dir + "OptFile\PayBill.ini" in GBK.
void WritePayBillText(const std::filesystem::path& app_dir,
                      const std::string& utf8);

}  // namespace backoffice::checkout::testing
