/*
 * Stores one payment line of a bill in H_C_BillPayment. Text fields are first cut to fixed widths
 * counted in characters by CutToChars, the three optional money fields become columns only when
 * they hold a value, and an insert that does not report exactly one row throws DbError.
 */
#include "backoffice/checkout/bill_payment.h"

#include <vector>

#include "platform/db/db_error.h"
#include "platform/db/insert_row.h"
#include "platform/db/sql_value.h"

namespace backoffice::checkout {

// Counts UTF-8 characters by their lead bytes (any byte not of the form 10xxxxxx) and cuts just
// before the lead byte of character width+1. For example, "张三A" with width 2: 张 and 三 take three
// bytes each, the lead byte 'A' at index 6 arrives with chars == 2, and "张三" is returned. Width 0
// gives "", and text no longer than width comes back whole.
std::string CutToChars(std::string_view text, std::size_t width) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A byte that does not continue a character starts one.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == width) return std::string(text.substr(0, i));
      ++chars;
    }
  }
  return std::string(text);
}

void InsertBillPayment(platform::db::Connection& conn,
                       const BillPaymentRow& row) {
  std::vector<platform::db::ColumnValue> fields = {
      {"Bill_ID", CutToChars(row.Bill_ID, 12)},
      {"Hall_ID", row.Hall_ID},
      {"Table_ID", CutToChars(row.Table_ID, 6)},
      {"CounterComputer_ID", row.CounterComputer_ID},
      {"Waiter_ID", CutToChars(row.Waiter_ID, 6)},
      {"PayTime", row.PayTime},
      {"PayAmount", row.PayAmount},
      {"PayMode", row.PayMode},
      {"PayModeName", CutToChars(row.PayModeName, 50)},
      {"PayModeParam", row.PayModeParam},
      {"PayModeparamName", CutToChars(row.PayModeparamName, 50)},
      {"Param1", CutToChars(row.Param1, 50)},
      {"Param2", CutToChars(row.Param2, 50)},
      {"Remark", CutToChars(row.Remark, 200)},
      {"Ticket_amount1", CutToChars(row.Ticket_amount1, 50)},
      {"pan", CutToChars(row.pan, 20)},
      {"IndexID", row.IndexID},
  };
  // An empty optional adds no column at all, so the insert names only the money fields that were
  // set.
  if (row.MoneyParam1) fields.push_back({"MoneyParam1", *row.MoneyParam1});
  if (row.MoneyParam2) fields.push_back({"MoneyParam2", *row.MoneyParam2});
  if (row.YF) fields.push_back({"YF", *row.YF});
  // Anything other than one affected row, including zero, is treated as a failed store.
  if (platform::db::InsertRow(conn, "H_C_BillPayment", fields) != 1) {
    throw platform::db::DbError("payment line of bill " + row.Bill_ID +
                                " not stored");
  }
}

}  // namespace backoffice::checkout
