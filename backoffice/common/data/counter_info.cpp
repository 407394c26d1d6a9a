/*
 * Loads start-up data from the database: the operator's discount limits, this computer's counter
 * row with the precision and shop details, and the tables that counter serves. Counter lookup
 * reads every H_S_CounterComputer row in Computer_ID order and matches names in this process. It
 * tries the exact bytes first, then ASCII letters in any case, then the name's other text-encoding
 * reading. LoadCounterInfo uses that lookup, and LoadServedTables filters tables with
 * CounterServesTable.
 */
#include "backoffice/common/data/counter_info.h"

#include "backoffice/common/data/cash_counter.h"
#include "backoffice/common/data/system_params.h"
#include "platform/text/ascii_case.h"
#include "platform/text/file_encoding.h"

namespace backoffice::common {

using platform::db::Connection;

OperatorLimits LoadOperatorLimits(Connection& conn,
                                  std::string_view cashier_id) {
  OperatorLimits limits;
  const auto row = conn.QueryFirst(
      "SELECT LowDstRate, LowAllBillDstRate, MaxFavourableMoney "
      "FROM H_B_LowDstRate WHERE Emp_id = ?",
      {std::string(cashier_id)});
  // Without a row for the cashier the limits stay at their zero defaults.
  if (!row) return limits;
  limits.LowDstRate = static_cast<int>(row->AsInt("LowDstRate"));
  limits.LowAllBillDstRate = static_cast<int>(row->AsInt("LowAllBillDstRate"));
  limits.MaxFavourableMoney = row->AsMoney("MaxFavourableMoney");
  return limits;
}

std::string UnknownCounterMessage(std::string_view local_computer) {
  return "款台设置不正确,请联系管理员设置后登陆.(本机: " +
         (local_computer.empty() ? std::string("未知")
                                 : std::string(local_computer)) +
         ")";
}

namespace {

const platform::db::Row* FindCounterNamed(const platform::db::Rows& counters,
                                          std::string_view computer_name) {
  // Two passes let an exact match win even when a case-only match lies earlier in Computer_ID
  // order: for "Vm2" among VM2 (4) and Vm2 (5), the first pass returns 5.
  for (const platform::db::Row& row : counters) {
    if (row.AsText("Computer_Name") == computer_name) return &row;
  }
  for (const platform::db::Row& row : counters) {
    if (platform::text::EqualsIgnoringAsciiCase(row.AsText("Computer_Name"),
                                                computer_name)) {
      return &row;
    }
  }
  return nullptr;
}

}  // namespace

const platform::db::Row* FindCounterComputer(const platform::db::Rows& counters,
                                             std::string_view computer_name) {
  if (const platform::db::Row* row =
          FindCounterNamed(counters, computer_name)) {
    return row;
  }
  // A name from a settings line that reads both ways (GBK 2楼 is UTF-8 2¥)
  // matches under its other reading too.
  if (const auto other = platform::text::OtherReading(computer_name)) {
    // The other reading gets the same two passes; if it also finds nothing, the result is nullptr.
    return FindCounterNamed(counters, *other);
  }
  return nullptr;
}

std::optional<platform::db::Row> FindCounterComputer(
    Connection& conn, std::string_view computer_name) {
  // The few counter rows are compared here, so that every database compares
  // alike (SQLite and PostgreSQL would compare the bytes).
  const platform::db::Rows counters =
      conn.Query("SELECT * FROM H_S_CounterComputer ORDER BY Computer_ID");
  const platform::db::Row* row = FindCounterComputer(counters, computer_name);
  if (row == nullptr) return std::nullopt;
  // The row is returned by value, because the pointer points into the local counters list.
  return *row;
}

CounterInfo LoadCounterInfo(Connection& conn, std::string_view local_computer) {
  CounterInfo info;
  const std::optional<int> precision = ReadPrecisionNum(conn);
  // A missing or out-of-range PrecisionNum falls back to 7, so 9 and -1 both give 7.
  info.PrecisionMode =
      precision && *precision >= 0 && *precision <= 7 ? *precision : 7;
  const auto counter = FindCounterComputer(conn, local_computer);
  // Without a counter row, known_counter stays false and CounterID and PayBillMode stay 0.
  if (counter) {
    info.known_counter = true;
    info.CounterID = static_cast<int>(counter->AsInt("Computer_ID"));
    info.PayBillMode = static_cast<int>(counter->AsInt("PayBillMode"));
  }
  // Only the first H_S_BasicInfo row is read; with none, the shop fields and ticket amounts keep
  // their defaults.
  const auto shop = conn.QueryFirst("SELECT * FROM H_S_BasicInfo");
  if (shop) {
    info.ShopWelcome = shop->AsText("welcome");
    info.ShopBranchID = shop->AsText("BranchID");
    info.ShopShortName = shop->AsText("ShortName");
    info.ShopHeadName = shop->AsText("HeadName");
    info.ShopAddress = shop->AsText("Address");
    info.ShopTel = shop->AsText("tel");
    info.TicketMaxMoney = shop->AsMoney("MaxMoney");
    info.TicketEachMoney = shop->AsMoney("EachMoney");
    info.TicketValue = shop->AsMoney("TicketMoney");
  }
  return info;
}

std::vector<ServedTable> LoadServedTables(Connection& conn, int counter_id) {
  std::vector<ServedTable> tables;
  for (const platform::db::Row& row :
       conn.Query("SELECT t.Table_ID, t.Table_Name, t.Hall_ID, t.ServiceRate, "
                  "t.CashCounter, y.tableType FROM H_B_Table t "
                  "JOIN H_B_TabletType y ON t.Table_Type = y.TableType_ID "
                  "ORDER BY t.Hall_ID, t.Table_ID")) {
    // The filter runs here, not in SQL, so every joined table row is fetched and CashCounter items
    // are matched as whole numbers.
    if (!CounterServesTable(row.AsText("CashCounter"), counter_id)) {
      continue;
    }
    tables.push_back({row.AsText("Table_ID"), row.AsText("Table_Name"),
                      static_cast<int>(row.AsInt("Hall_ID")),
                      static_cast<int>(row.AsInt("ServiceRate")),
                      row.AsText("tableType")});
  }
  return tables;
}

}  // namespace backoffice::common
