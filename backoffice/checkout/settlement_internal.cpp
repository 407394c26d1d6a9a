/*
 * Helpers the settlement roads call inside their transaction: summing a bill's cancelled lines,
 * claiming the bill header with a conditional update, making the replacement GUID, finding a
 * payment mode and stamping local time. None of them commits or rolls back.
 */
#include "backoffice/checkout/settlement_internal.h"

#include <chrono>

#include "backoffice/common/data/bill_guid.h"
#include "backoffice/common/host/run_log.h"
#include "platform/core/error.h"
#include "platform/db/row.h"
#include "platform/money/quantity.h"

namespace backoffice::checkout::internal {

using platform::money::Money;
using platform::money::Quantity;

CancelSums ReadCancelSums(platform::db::Connection& conn,
                          std::string_view bill_id) {
  CancelSums sums;
  // Each cancelled line adds its amount, and its price times that amount, with the amount's raw
  // units handed to Quantity; no rows leave both sums zero.
  for (const platform::db::Row& row :
       conn.Query("SELECT Dish_Amount, Dish_Price FROM H_C_CancelDishDetail "
                  "WHERE Bill_ID = ?",
                  {bill_id})) {
    const Money amount = row.AsMoney("Dish_Amount");
    sums.amount += amount;
    sums.money += platform::money::MulQuantity(
        row.AsMoney("Dish_Price"), Quantity::FromUnits(amount.units()));
  }
  return sums;
}

bool ClaimBill(platform::db::Connection& conn, std::string_view bill_id,
               const SeenBill& seen, std::string_view new_guid) {
  // COALESCE makes a null GUID match "" and a null counter match 0. Exactly one changed row means
  // the claim held; zero means someone changed the bill since it was read.
  return conn.Execute(
             "UPDATE H_C_BillInfo SET Bill_Guidcode = ? WHERE Bill_ID = ? AND "
             "COALESCE(Bill_Guidcode, '') = ? AND CurrentStatus = ? AND "
             "COALESCE(PayingCounterID, 0) = ?",
             {new_guid, bill_id, seen.Bill_Guidcode, seen.CurrentStatus,
              seen.PayingCounterID}) == 1;
}

std::string NewBillGuid(const std::string& old_guid) {
  std::string new_guid;
  // The Refusal carries the text the caller shows.
  if (!common::NewGuidString(old_guid, new_guid)) {
    throw platform::core::Refusal("获取序列号失败,请重新再试.");
  }
  return new_guid;
}

const PayWay* FindPayWay(const std::vector<PayWay>& ways, int mode) {
  // With duplicate indexes, the first match wins.
  for (const PayWay& way : ways) {
    if (way.PaymentIndex == mode) return &way;
  }
  return nullptr;
}

// This reads the machine's clock, not the server clock in the context.
std::string LocalTimeText() {
  return common::LocalStamp(std::chrono::system_clock::now(),
                            "%Y-%m-%d %H:%M:%S");
}

}  // namespace backoffice::checkout::internal
