// Bills of the demo restaurant for the collection tests: a bill header and
// its lines with the columns a collection reads, the switches, the
// precision mode and the hand-over file. Tests only; one thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/db/connection.h"

namespace backoffice::summary::testing {

inline constexpr const char* kTestGuid =
    "{11111111-2222-3333-4444-555555555555}";

struct TestBill {
  std::string Bill_ID = "24010100001";
  std::string Table_ID = "A001";
  std::string Guid = kTestGuid;
  int CurrentStatus = 0;
  int PayingCounterID = 0;
  const char* TableMealMoney = "0";
};

// One bill line; money and quantities as decimal texts.
struct TestLine {
  std::string Dish_ID = "02101";
  std::string Dish_Name = "宫保鸡丁";
  int Dish_UnitID = 1;
  const char* Amount = "1";
  const char* Price = "38";
  const char* OriginalPrice = nullptr;  // nullptr: the price
  int Dish_Class = 0;
  bool IfDiscount = true;
  bool IfRounding = true;
  int IfCalcService = 0;
  bool dishdiscount = false;
  int Dish_DisCount = 100;
  bool ifNotAllBillDst = false;
  int Free = 0;
  int TableSet = 0;
  bool ModifyedPrice = false;
  bool IfEstimate = false;
  bool IfCumulate = true;
  bool IfTicket = true;
  bool CanUseTicket = true;
};

void InsertBill(platform::db::Connection& conn, const TestBill& bill);
// Lines numbered 1, 2, ... in order.
void InsertLines(platform::db::Connection& conn, const std::string& bill_id,
                 const std::vector<TestLine>& lines);
void SetSwitch(platform::db::Connection& conn, const char* code, bool on);
void SetPrecision(platform::db::Connection& conn, int mode);

// Writes [Collection] of `app_dir`\OptFile\Collect.ini, one "key=value" per
// line as the back-end writes it.
void WriteCollectIni(
    const std::filesystem::path& app_dir,
    const std::vector<std::pair<std::string, std::string>>& keys);

// A bill whose line shares of the whole-bill discount leave a remainder,
// with the money its collection writes (precision mode 7: nothing rounded).
struct LeftoverBill {
  const char* why;
  std::vector<TestLine> lines;
  std::vector<std::pair<std::string, std::string>> ini;  // Collect.ini keys
  bool SC24 = false;
  const char* actual_pay;       // the header's ActualPay
  const char* discount;         // the header's DisCount
  const char* line_actual_pay;  // the lines' Dish_ActualPay in entry order
  const char* line_discount;    // the lines' Dish_DiscountMoney
};
const std::vector<LeftoverBill>& LeftoverBills();
// Writes `bill` as bill `bill_id` of table A001, its switch, the precision
// mode and its Collect.ini, in place of any bill before it.
void InsertLeftoverBill(platform::db::Connection& conn,
                        const std::filesystem::path& app_dir,
                        const std::string& bill_id, const LeftoverBill& bill);

// The header's money column as "%.2f".
std::string HeaderMoney(platform::db::Connection& conn,
                        const std::string& bill_id, const char* column);
// A money column of the bill's lines in entry order, as "%.2f" joined by
// blanks.
std::string LineMoney(platform::db::Connection& conn,
                      const std::string& bill_id, const char* column);

}  // namespace backoffice::summary::testing
