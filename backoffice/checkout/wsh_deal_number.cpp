/*
 * Hands out a fresh deal number for each settlement attempt of a bill and keeps the per-bill
 * attempt count in H_S_WshPrvRecord. The first call inserts the row with MaxID 0 and returns the
 * bill number unchanged. Each later call increments MaxID and splices it into the bill number.
 */
#include "backoffice/checkout/wsh_deal_number.h"

#include <chrono>

namespace backoffice::checkout {

std::string NewWshBizId(platform::db::Connection& conn,
                        std::string_view bill_id,
                        platform::db::DateTime today) {
  const auto row = conn.QueryFirst(
      "SELECT MaxID FROM H_S_WshPrvRecord WHERE Bill_ID = ?", {bill_id});
  if (!row) {
    conn.Execute(
        "INSERT INTO H_S_WshPrvRecord (Bill_ID, OptDate, MaxID) VALUES (?, ?, "
        "0)",
        {bill_id,
         platform::db::DateTime(std::chrono::floor<std::chrono::days>(today))});
    return std::string(bill_id);
  }
  // A NULL MaxID counts as 0, so the next attempt is 1.
  const std::int64_t attempt =
      (row->IsNull("MaxID") ? 0 : row->AsInt("MaxID")) + 1;
  conn.Execute("UPDATE H_S_WshPrvRecord SET MaxID = ? WHERE Bill_ID = ?",
               {attempt, bill_id});
  std::string number = std::to_string(attempt);
  // Worked: bill "24010200123" on attempt 1 gives "240102" + "01" + "123" = "24010201123"; attempt
  // 100 gives "240102100123", one character longer.
  if (attempt < 10) number = "0" + number;
  const std::string_view head = bill_id.substr(0, 6);
  const std::string_view tail = bill_id.size() > 8 ? bill_id.substr(8) : "";
  return std::string(head) + number + std::string(tail);
}

}  // namespace backoffice::checkout
