#include "backoffice/checkout/settlement_internal.h"

#include <chrono>
#include <ctime>

#include "backoffice/common/data/bill_guid.h"
#include "platform/core/error.h"
#include "platform/db/row.h"
#include "platform/money/quantity.h"

namespace backoffice::checkout::internal {

using platform::money::Money;
using platform::money::Quantity;

CancelSums ReadCancelSums(platform::db::Connection& conn,
                          std::string_view bill_id) {
  CancelSums sums;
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
  return conn.Execute(
             "UPDATE H_C_BillInfo SET Bill_Guidcode = ? WHERE Bill_ID = ? AND "
             "COALESCE(Bill_Guidcode, '') = ? AND CurrentStatus = ? AND "
             "COALESCE(PayingCounterID, 0) = ?",
             {new_guid, bill_id, seen.Bill_Guidcode, seen.CurrentStatus,
              seen.PayingCounterID}) == 1;
}

std::string NewBillGuid(const std::string& old_guid) {
  std::string new_guid;
  if (!common::NewGuidString(old_guid, new_guid)) {
    throw platform::core::Refusal("获取序列号失败,请重新再试.");
  }
  return new_guid;
}

const PayWay* FindPayWay(const std::vector<PayWay>& ways, int mode) {
  for (const PayWay& way : ways) {
    if (way.PaymentIndex == mode) return &way;
  }
  return nullptr;
}

std::string LocalTimeText() {
  const std::time_t now =
      std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace backoffice::checkout::internal
