// Steps the two settlement roads share (dialog and headless). Internal to
// backoffice/checkout. The connection's thread, inside the transaction.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "backoffice/checkout/settlement.h"
#include "platform/db/connection.h"
#include "platform/money/money.h"

namespace backoffice::checkout::internal {

// The cancelled lines of a bill: Σ Dish_Amount and Σ Dish_Amount x
// Dish_Price of H_C_CancelDishDetail.
struct CancelSums {
  platform::money::Money amount;
  platform::money::Money money;
};
CancelSums ReadCancelSums(platform::db::Connection& conn,
                          std::string_view bill_id);

// The bill as it was read inside the transaction.
struct SeenBill {
  int CurrentStatus = 0;
  int PayingCounterID = 0;
  std::string Bill_Guidcode;
};

// Claims the bill for this settlement: its Bill_Guidcode becomes `new_guid`
// only while GUID, state and holding counter are still as `seen`. False, and
// nothing written, when anyone changed the bill since; on PostgreSQL a second
// settlement waits here for the first to end and then finds the bill changed.
[[nodiscard]] bool ClaimBill(platform::db::Connection& conn,
                             std::string_view bill_id, const SeenBill& seen,
                             std::string_view new_guid);

// The GUID the settled bill gets in place of `old_guid`. Throws
// platform::core::Refusal ("获取序列号失败,请重新再试.") when none can be made.
std::string NewBillGuid(const std::string& old_guid);

// The payment mode `mode` of `ways`; null when it has none.
const PayWay* FindPayWay(const std::vector<PayWay>& ways, int mode);

// The local clock as "YYYY-MM-DD hh:mm:ss" (the wake-up files' line).
std::string LocalTimeText();

}  // namespace backoffice::checkout::internal
