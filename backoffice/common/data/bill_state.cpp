/*
 * Reads and changes the state columns of one H_C_BillInfo row with single statements. Each write
 * repeats the state it expects in its WHERE clause, and it counts as done only when Execute
 * reports exactly one affected row. A caller reads a BillHold first and passes it back, so that a
 * write whose condition no longer matches fails and leaves the row unchanged.
 */
#include "backoffice/common/data/bill_state.h"

#include <stdexcept>

#include "backoffice/common/data/bill_guid.h"

namespace backoffice::common {

std::optional<platform::db::Row> FindOpenBill(platform::db::Connection& conn,
                                              std::string_view table,
                                              std::string_view bill_id) {
  // With an empty bill_id the table decides, and ORDER BY makes QueryFirst return the lowest
  // Bill_ID. Otherwise the table is ignored. Both queries accept status 0 or 10.
  return bill_id.empty()
             ? conn.QueryFirst(
                   "SELECT * FROM H_C_BillInfo WHERE Table_ID = ? AND "
                   "CurrentStatus IN (0, 10) ORDER BY Bill_ID",
                   {std::string(table)})
             : conn.QueryFirst(
                   "SELECT * FROM H_C_BillInfo WHERE Bill_ID = ? AND "
                   "CurrentStatus IN (0, 10)",
                   {std::string(bill_id)});
}

std::optional<BillHold> ReadBillHold(platform::db::Connection& conn,
                                     std::string_view bill_id) {
  const auto row = conn.QueryFirst(
      "SELECT CurrentStatus, PayingCounterID, Bill_Guidcode FROM H_C_BillInfo "
      "WHERE Bill_ID = ?",
      {bill_id});
  if (!row) return std::nullopt;
  BillHold hold;
  hold.CurrentStatus = static_cast<int>(row->AsInt("CurrentStatus"));
  hold.PayingCounterID = static_cast<int>(row->AsInt("PayingCounterID"));
  hold.Bill_Guidcode = row->AsText("Bill_Guidcode");
  return hold;
}

bool TakeBillHold(platform::db::Connection& conn, std::string_view bill_id,
                  int counter_id, platform::db::DateTime paying_time,
                  const BillHold& seen) {
  // The CurrentStatus = 0 condition re-checks the state at write time. Of two counters that both
  // saw the bill open, only the first update matches a row; the second gets 0 rows and false.
  constexpr int kPaying = static_cast<int>(BillStatus::kPaying);
  if (seen.CurrentStatus == static_cast<int>(BillStatus::kOpen)) {
    return conn.Execute(
               "UPDATE H_C_BillInfo SET CurrentStatus = ?, "
               "PayingCounterID = ?, PayingTime = ? "
               "WHERE Bill_ID = ? AND CurrentStatus = 0",
               {kPaying, counter_id, paying_time, bill_id}) == 1;
  }
  // Needs the bill still in state 10 under the holder that was seen. This covers taking over from
  // another counter or a handheld (99) and re-taking one's own hold. COALESCE lets a seen 0 match
  // a NULL column.
  if (seen.paying()) {
    return conn.Execute(
               "UPDATE H_C_BillInfo SET PayingCounterID = ?, PayingTime = ? "
               "WHERE Bill_ID = ? AND CurrentStatus = ? AND "
               "COALESCE(PayingCounterID, 0) = ?",
               {counter_id, paying_time, bill_id, kPaying,
                seen.PayingCounterID}) == 1;
  }
  // Any other seen state, such as settled (1) or 11, writes nothing.
  return false;
}

bool ReleaseBillHold(platform::db::Connection& conn, std::string_view bill_id,
                     int counter_id) {
  // Only the status is reset. The PayingCounterID comparison has no COALESCE, so a NULL holder
  // never matches.
  return conn.Execute(
             "UPDATE H_C_BillInfo SET CurrentStatus = 0 "
             "WHERE Bill_ID = ? AND CurrentStatus = ? AND PayingCounterID = ?",
             {bill_id, static_cast<int>(BillStatus::kPaying), counter_id}) == 1;
}

bool DropBillHold(platform::db::Connection& conn, std::string_view bill_id,
                  const BillHold& seen) {
  if (!seen.paying()) return false;
  // Unlike ReleaseBillHold, this also clears PayingCounterID and matches the seen holder rather
  // than the caller's counter.
  return conn.Execute(
             "UPDATE H_C_BillInfo SET CurrentStatus = 0, PayingCounterID = 0 "
             "WHERE Bill_ID = ? AND CurrentStatus = ? AND PayingCounterID = ?",
             {bill_id, static_cast<int>(BillStatus::kPaying),
              seen.PayingCounterID}) == 1;
}

bool SwapBillGuid(platform::db::Connection& conn, std::string_view bill_id,
                  std::string_view expected_guid, std::string_view new_guid) {
  // COALESCE lets an expected "" match a NULL GUID; otherwise the stored GUID must equal
  // expected_guid exactly.
  return conn.Execute(
             "UPDATE H_C_BillInfo SET Bill_Guidcode = ? "
             "WHERE Bill_ID = ? AND COALESCE(Bill_Guidcode, '') = ?",
             {new_guid, bill_id, expected_guid}) == 1;
}

std::optional<std::string> RenewBillGuid(platform::db::Connection& conn,
                                         std::string_view bill_id,
                                         std::string_view expected_guid) {
  std::string new_guid;
  // The new GUID differs from expected_guid, ignoring ASCII case. Failing to make one is an error,
  // not a lost race.
  if (!NewGuidString(expected_guid, new_guid)) {
    throw std::runtime_error("bill " + std::string(bill_id) +
                             ": no new GUID could be made");
  }
  // Losing the race to another writer yields nullopt, not an exception.
  if (!SwapBillGuid(conn, bill_id, expected_guid, new_guid)) {
    return std::nullopt;
  }
  return new_guid;
}

}  // namespace backoffice::common
