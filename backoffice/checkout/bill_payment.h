// One payment line of a bill (H_C_BillPayment) as both settlement roads
// store it, its texts cut to the column widths in characters. UTF-8. The
// connection's thread, inside the settlement's transaction.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/db/connection.h"
#include "platform/db/date_time.h"
#include "platform/money/money.h"

namespace backoffice::checkout {

struct BillPaymentRow {
  std::string Bill_ID;
  int Hall_ID = 0;
  std::string Table_ID;
  int CounterComputer_ID = 0;
  std::string Waiter_ID;
  platform::db::DateTime PayTime;
  platform::money::Money PayAmount;
  int PayMode = 0;
  std::string PayModeName;
  int PayModeParam = 0;
  std::string PayModeparamName;
  std::string Param1;
  std::string Param2;
  // Not set: the columns keep their default.
  std::optional<platform::money::Money> MoneyParam1;
  std::optional<platform::money::Money> MoneyParam2;
  std::string Remark;
  std::string Ticket_amount1;
  std::string pan;
  int IndexID = 0;
  std::optional<int> YF;  // 1: stored when the payment was taken
};

// `text` cut to at most `width` characters (UTF-8 code points).
std::string CutToChars(std::string_view text, std::size_t width);

// Appends the row. Throws platform::db::DbError.
void InsertBillPayment(platform::db::Connection& conn,
                       const BillPaymentRow& row);

}  // namespace backoffice::checkout
