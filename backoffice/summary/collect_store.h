// The database side of a collection: the open bill's header, its lines with
// their member prices, the checks on its lines, and the writing of a
// collection (lines, set-meal members, header by compare-and-swap, history
// row). Every bill number is a bound parameter. The connection's thread;
// the writes run inside the caller's transaction. Database errors pass to
// the caller as platform::db::DbError.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backoffice/summary/collect_totals.h"
#include "platform/db/connection.h"
#include "platform/money/money.h"
#include "platform/money/quantity.h"

namespace backoffice::summary {

// "单据已被其他用户更改,请重新操作.": the bill changed since it was read.
inline constexpr std::string_view kBillChangedMessage =
    "单据已被其他用户更改,请重新操作.";
// "获取序列号失败,请重新再试.": no new Bill_Guidcode could be made.
inline constexpr std::string_view kNoGuidMessage = "获取序列号失败,请重新再试.";

// The two roads of a collection differ in a few texts.
enum class CollectRoad { kDialog, kHeadless };

// The header columns of an open bill (CurrentStatus 0 or 10) that a
// collection reads.
struct CollectHeader {
  std::string Bill_ID;
  std::string Table_ID;
  std::string Bill_Guidcode;
  int CurrentStatus = 0;
  int PayingCounterID = 0;
  std::int64_t CollectTimes = 0;
  platform::money::Money TableMealMoney;
};

// The header of bill `bill_id` while it is open or held (CurrentStatus 0 or
// 10); nullopt otherwise.
std::optional<CollectHeader> ReadOpenBill(platform::db::Connection& conn,
                                          std::string_view bill_id);

// The refusal for a bill held by a checkout (CurrentStatus 10), in the
// road's words; nullopt for an open bill.
std::optional<std::string> HeldBillMessage(const CollectHeader& header,
                                           CollectRoad road);

// The bill's lines in entry order (ID), each with the VIP price of its
// (dish, unit).
std::vector<CollectLine> LoadCollectLines(platform::db::Connection& conn,
                                          std::string_view bill_id);

// The complaints about lines whose quantity (or, with `check_price`, price)
// is not above 0, all lines named in one text ("" when there is none).
std::string LineComplaints(platform::db::Connection& conn,
                           std::string_view bill_id, bool check_price,
                           CollectRoad road);

// The number of table-set lines of the bill.
std::int64_t CountTableSetLines(platform::db::Connection& conn,
                                std::string_view bill_id);

// The names of the bill's lines sold from an estimate whose quantity was
// never confirmed, joined with ",".
std::string UnconfirmedEstimateNames(platform::db::Connection& conn,
                                     std::string_view bill_id);

// Writes the collection of `params.BillID` inside the caller's transaction:
// the lines (priced, spread and shared as CollectBillLines does), the
// set-meal members, the header with `new_guid` and the totals, and a
// history row. The header is written only while it still holds
// `seen.Bill_Guidcode` and `seen.CurrentStatus`; otherwise throws
// platform::core::Refusal(kBillChangedMessage), and the caller's rollback
// undoes the rest. Returns the totals written.
TCollectTotals WriteCollection(platform::db::Connection& conn,
                               const TCollectParams& params,
                               const CollectSwitches& switches,
                               const CollectHeader& seen,
                               std::string_view new_guid);

}  // namespace backoffice::summary
