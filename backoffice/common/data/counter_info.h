// The start-up data the back-office dialogs share: the operator's discount
// limits, this counter and the shop, and the tables the counter serves.
// UTF-8, money in 1/10000. Loading on the connection's thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/row.h"
#include "platform/money/money.h"

namespace backoffice::common {

// The operator's limits of H_B_LowDstRate; all 0 (no limit) without a row.
struct OperatorLimits {
  int LowDstRate = 0;
  int LowAllBillDstRate = 0;
  platform::money::Money MaxFavourableMoney;
};

// Throws platform::db::DbError.
OperatorLimits LoadOperatorLimits(platform::db::Connection& conn,
                                  std::string_view cashier_id);

// `LoadCounterInfo`: the precision, this counter and the shop.
struct CounterInfo {
  bool known_counter = false;  // this computer has its counter row
  int PrecisionMode = 7;       // 7 (no rounding) outside 0-7
  int CounterID = 0;
  int PayBillMode = 0;
  std::string ShopWelcome;
  std::string ShopBranchID;
  std::string ShopShortName;
  std::string ShopHeadName;
  std::string ShopAddress;
  std::string ShopTel;
  platform::money::Money TicketMaxMoney;
  platform::money::Money TicketEachMoney;
  platform::money::Money TicketValue;
};

// The refusal when this computer has no counter row: the system's text
// followed by the name it was looked up by, so that a site sees which name
// to register (or to set as ComputerName in SystemSet\handSet.ini):
// "款台设置不正确,请联系管理员设置后登陆.(本机: POS9)".
std::string UnknownCounterMessage(std::string_view local_computer);

// The H_S_CounterComputer row of the computer `computer_name` among
// `counters`: the row of exactly that name, else the first whose name differs
// from it only in the case of ASCII letters ("VM" finds "vm"), as computer
// names are compared on Windows and by SQL Server, whatever the database
// compares. nullptr when none; the pointer is into `counters`.
const platform::db::Row* FindCounterComputer(const platform::db::Rows& counters,
                                             std::string_view computer_name);
// The same on `conn` (every column of the row). Throws platform::db::DbError.
std::optional<platform::db::Row> FindCounterComputer(
    platform::db::Connection& conn, std::string_view computer_name);

// The counter row is found by FindCounterComputer. Throws
// platform::db::DbError.
CounterInfo LoadCounterInfo(platform::db::Connection& conn,
                            std::string_view local_computer);

// A table this counter serves, with its type's name.
struct ServedTable {
  std::string Table_ID;
  std::string Table_Name;
  int Hall_ID = 0;
  int ServiceRate = 0;
  std::string tableType;
};

// The tables whose CashCounter serves `counter_id` (CounterServesTable), by
// hall and table. Throws platform::db::DbError.
std::vector<ServedTable> LoadServedTables(platform::db::Connection& conn,
                                          int counter_id);

}  // namespace backoffice::common
