// The bill-state conventions every module shares on H_C_BillInfo: the open
// bill of a table or a number, the counter's hold on a bill (`CurrentStatus`
// 10 with the counter in `PayingCounterID`; 99 there is a handheld's
// request) and the bill's GUID (`Bill_Guidcode`) compared and swapped before
// a change is written. Each change is one conditional UPDATE whose
// affected-row count decides, so two counters (or a counter and a handheld)
// can never both win. The connection's thread; inside or outside the
// caller's transaction.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/db/connection.h"
#include "platform/db/date_time.h"
#include "platform/db/row.h"

namespace backoffice::common {

enum class BillStatus : int {
  kOpen = 0,
  kSettled = 1,
  kPaying = 10,            // held by the counter in PayingCounterID
  kHeadlessAccepted = 11,  // set by programs outside the suite
};

// PayingCounterID of a bill that a handheld (mobile ordering) asked for.
inline constexpr int kHandheldRequestCounter = 99;

// The state columns of a bill as one module saw them.
struct BillHold {
  int CurrentStatus = 0;
  int PayingCounterID = 0;
  std::string Bill_Guidcode;

  bool paying() const {
    return CurrentStatus == static_cast<int>(BillStatus::kPaying);
  }
  // Held by a handheld's request.
  bool held_by_handheld() const {
    return paying() && PayingCounterID == kHandheldRequestCounter;
  }
  // Being paid by a counter other than `counter_id` (or by a handheld).
  bool held_by_other(int counter_id) const {
    return paying() && PayingCounterID != counter_id;
  }
};

// The H_C_BillInfo row of an open or held bill (CurrentStatus 0 or 10): bill
// `bill_id`, or, when that is empty, the first by Bill_ID on table `table`;
// nullopt when there is none. Throws platform::db::DbError.
std::optional<platform::db::Row> FindOpenBill(platform::db::Connection& conn,
                                              std::string_view table,
                                              std::string_view bill_id);

// The state of bill `bill_id`, or nullopt when there is no such bill.
// Throws platform::db::DbError.
std::optional<BillHold> ReadBillHold(platform::db::Connection& conn,
                                     std::string_view bill_id);

// Takes counter `counter_id`'s hold on a bill that was `seen` open (0 -> 10)
// or held (10 of seen.PayingCounterID -> 10 of `counter_id`: a take-over after
// the question, or this counter's own hold again), with `paying_time` from
// the server clock. False, and nothing written, when the bill is no longer
// as it was seen (another counter or a handheld took it, it was settled) or
// was seen in another state. Throws DbError.
[[nodiscard]] bool TakeBillHold(platform::db::Connection& conn,
                                std::string_view bill_id, int counter_id,
                                platform::db::DateTime paying_time,
                                const BillHold& seen);

// Releases counter `counter_id`'s hold (10 -> 0), only while the bill is in
// state 10 and held by that very counter: a bill another counter took over,
// or one that was settled, is left alone (false). Throws DbError.
[[nodiscard]] bool ReleaseBillHold(platform::db::Connection& conn,
                                   std::string_view bill_id, int counter_id);

// Takes over a bill that was `seen` held (state 10 of seen.PayingCounterID)
// by resetting it to open (CurrentStatus 0, PayingCounterID 0), only while it
// is still held by that very party: false, and nothing written, when it was
// settled, released or taken by another counter meanwhile. Throws DbError.
[[nodiscard]] bool DropBillHold(platform::db::Connection& conn,
                                std::string_view bill_id, const BillHold& seen);

// Writes `new_guid` into the bill's Bill_Guidcode only while it still holds
// `expected_guid` (a missing GUID compares as ""). False, and nothing
// written, when another module changed the bill since it was read. Throws
// DbError.
[[nodiscard]] bool SwapBillGuid(platform::db::Connection& conn,
                                std::string_view bill_id,
                                std::string_view expected_guid,
                                std::string_view new_guid);

// SwapBillGuid with a fresh GUID (NewGuidString): the new GUID, or nullopt
// when the bill changed since `expected_guid` was read. Throws DbError, and
// std::runtime_error when no new GUID could be made.
[[nodiscard]] std::optional<std::string> RenewBillGuid(
    platform::db::Connection& conn, std::string_view bill_id,
    std::string_view expected_guid);

}  // namespace backoffice::common
