// The checkout's scan-to-pay trades in the restaurant's database
// (H_C_ScanTrade): one row per charge sent, under a merchant number no other
// trade has had, with what became of it. Every counter, the back-end and the
// library's exports see the same rows: a trade whose outcome is not known
// holds its bill, so nothing settles the bill until the platform has been
// asked. The programs' start step makes the table (database_start.h).
// UTF-8, money in 1/10000.
// The connection's thread; inside or outside the caller's transaction.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/date_time.h"
#include "platform/money/money.h"

namespace backoffice::common {

enum class ScanTradeState : int {
  kOpen = 0,      // sent; the platform's word on it is not known yet
  kBooked = 1,    // paid, and its payment row stored
  kClosed = 2,    // ended unpaid (refused, failed, closed at the platform)
  kReleased = 3,  // released by hand, the platform never said (ScanRelease)
};

struct ScanTrade {
  std::string Trade_No;  // the merchant number the charge was sent with
  std::string Bill_ID;
  int Trade_Index = 0;  // 1 for the bill's first scan, 2 for its second ...
  platform::money::Money PayAmount;
  platform::db::DateTime SentTime;
  int CounterComputer_ID = 0;
  std::string PayID;  // the platform's payid; empty until it named the trade
  ScanTradeState TradeState = ScanTradeState::kOpen;
  // The platform's "paid" that came while nobody waited for it, not booked
  // yet (JSON: payid, trid, type, buyer_id, time); empty when none.
  std::string PaidWord;
};

// The merchant number of the `index`-th scan of `bill_id`: the bill number
// itself for the first (as the platform has always been sent it), "<bill>-n"
// for the n-th after it.
std::string ScanTradeNumber(std::string_view bill_id, int index);

// Records the next trade of `bill_id` as open, before its charge leaves, and
// returns it. Its index follows every trade and every scanned payment the
// bill has had, so a bill's scans never share a number. Throws
// platform::core::Refusal (ScanTradeHoldText) while the bill has an open
// trade, and platform::db::DbError when it cannot be stored: the charge must
// not leave either way.
ScanTrade OpenScanTrade(platform::db::Connection& conn,
                        std::string_view bill_id, platform::money::Money amount,
                        platform::db::DateTime sent, int counter_id);

// What became of a trade the older checkouts kept.
enum class ScanAdoption {
  kAdopted,        // recorded now
  kAlreadyStored,  // the same trade was recorded before
  kNumberTaken,    // its number is another trade's: nothing recorded
};

// Records an open trade as the older checkouts kept it (their bill number
// as merchant number). The platform knows the trade by that number only, so
// it cannot move to another: when a different trade (another bill, amount,
// sending time or payid) holds the number, nothing is recorded. Throws
// DbError.
ScanAdoption AdoptScanTrade(platform::db::Connection& conn,
                            const ScanTrade& trade);

// Keeps `payid`, the platform's name of the open trade `trade_no`. Throws
// DbError.
void NoteScanTradePayID(platform::db::Connection& conn,
                        std::string_view trade_no, std::string_view payid);

// Keeps the platform's "paid" for the open trade `trade_no` that nobody
// waited for: its `payid` and `word` (ScanTrade::PaidWord), for the bill's
// next opening to book. False, and nothing written, when the trade is not
// open. Throws DbError.
bool NoteScanTradePaid(platform::db::Connection& conn,
                       std::string_view trade_no, std::string_view payid,
                       std::string_view word);

// Ends the open trade `trade_no` as `state` (kBooked in the transaction that
// stores its payment row), keeping `payid` when it is not empty. False, and
// nothing written, when the trade is not open (another counter ended it).
// Throws DbError.
[[nodiscard]] bool EndScanTrade(platform::db::Connection& conn,
                                std::string_view trade_no, ScanTradeState state,
                                std::string_view payid);

// The trade of merchant number `trade_no`; nullopt when there is none.
// Throws DbError.
std::optional<ScanTrade> FindScanTrade(platform::db::Connection& conn,
                                       std::string_view trade_no);

// The first open trade of `bill_id`; nullopt when it has none. Throws
// DbError.
std::optional<ScanTrade> FindOpenScanTrade(platform::db::Connection& conn,
                                           std::string_view bill_id);

// Every trade of unknown outcome, oldest first. Throws DbError.
std::vector<ScanTrade> ListOpenScanTrades(platform::db::Connection& conn);

// The bill that holds the platform's trade `payid` already, other than
// through the trade `trade_no`: a handheld settlement's code payment of any
// bill (H_C_CodePayUse, by the same id), a booked trade of any bill, or a
// scanned payment row of `bill_id` (also one stored before trades were
// recorded). nullopt when none does (and for an empty `payid`): an answer
// naming a held trade says nothing of the trade `trade_no`. A booking takes
// the exclusive lock on H_C_CodePayUse first, as the handhelds' claims do.
// Throws DbError.
std::optional<std::string> ScanPayIDHolder(platform::db::Connection& conn,
                                           std::string_view bill_id,
                                           std::string_view payid,
                                           std::string_view trade_no);
// Whether ScanPayIDHolder names a bill.
bool ScanPayIDBooked(platform::db::Connection& conn, std::string_view bill_id,
                     std::string_view payid, std::string_view trade_no);

// The bill of the booked trade whose platform trade is `payid` (the id a
// handheld's code payment names it by); nullopt when none. Throws DbError.
std::optional<std::string> BookedScanTradeBill(platform::db::Connection& conn,
                                               std::string_view payid);

// The right that releases a trade by hand: module "SMSF" (扫码释放), right
// index 0 (column Pr_A) of H_S_Privilege.
inline constexpr std::string_view kScanReleaseModule = "SMSF";
inline constexpr int kScanReleaseRight = 0;

// The record of a trade released by hand (H_C_ScanRelease).
struct ScanRelease {
  std::string Trade_No;
  std::string Bill_ID;
  platform::money::Money PayAmount;
  platform::db::DateTime SentTime;
  std::string ReleasedBy;  // the operator's Emp_ID
  platform::db::DateTime ReleaseTime;
  std::string ReleasePlace;  // the counter's computer, or "命令行"
  std::string Reason;
  bool LatePaid = false;  // the platform said "paid" after the release
  std::string LatePayID;
  std::string LateTrid;
  platform::db::DateTime LateTime;
  bool LateEnded = false;    // the platform said later it ended unpaid
  bool BillSettled = false;  // ended because its bill was settled otherwise
  std::string MarkedAs;      // "refunded", "booked"; empty until marked
  std::string MarkedBy;
  platform::db::DateTime MarkTime;
  std::string MarkReason;
};

// What a person marks a release that waits for them as.
inline constexpr std::string_view kMarkedRefunded = "refunded";
inline constexpr std::string_view kMarkedBooked = "booked";

// Whether `release` waits for a person: the platform said "paid" after it,
// or its bill was settled another way while the platform never said it
// ended unpaid; until someone marks what was done.
bool WaitsForPerson(const ScanRelease& release);
// Whether the platform's word on `release` is still to be asked for: no
// late "paid", no late end, not marked.
bool OutcomeStillOpen(const ScanRelease& release);

// Throws platform::core::Refusal (in Chinese) unless `who` holds the right
// kScanReleaseModule. Throws DbError.
void CheckScanReleaseRight(platform::db::Connection& conn,
                           std::string_view who);

// The trade `trade_no` while it is open; throws platform::core::Refusal (in
// Chinese) when it is unknown or its outcome is settled. Throws DbError.
ScanTrade OpenScanTradeToRelease(platform::db::Connection& conn,
                                 std::string_view trade_no);

// Releases the open trade `trade_no` by hand: `operator_id` must hold the
// right kScanReleaseModule, `reason` must say why (CheckReason). The trade
// ends as kReleased and the release is recorded, in one transaction; the
// bill is free to be settled. A "paid" the trade kept (PaidWord), also one
// stored while the release was on its way, is recorded as the release's
// late "paid". Throws platform::core::Refusal (in Chinese)
// when the trade is unknown or not open, the right is missing or the reason
// refused, DbError otherwise.
ScanRelease ReleaseScanTrade(platform::db::Connection& conn,
                             std::string_view trade_no,
                             std::string_view operator_id,
                             std::string_view reason, std::string_view place,
                             platform::db::DateTime now);

// Where the start step's ends of trades whose bills were settled come from,
// and why they were ended.
inline constexpr std::string_view kStartStepPlace = "启动步骤";
inline constexpr std::string_view kSettledBillReason =
    "扫码结果未知时账单已另行结账";

// Whether the bill `bill_id` of a trade can no longer be settled at a
// counter: settled, merged into another or otherwise ended (a status no
// settlement takes: not open, held or accepted), or gone. Throws DbError.
bool ScanTradeBillSettled(platform::db::Connection& conn,
                          std::string_view bill_id);

// Throws platform::core::Refusal ("请输入…原因." with `what`, "…原因不能超过
// 200 个字.") unless `reason` says something: not only blanks of any width
// or control characters, at most 200 characters.
void CheckReason(std::string_view reason, std::string_view what);

// Who ends a trade whose bill was settled another way, from where and why,
// as its release record keeps them: `by` the operator's Emp_ID, empty for an
// end no person asked for (the start step, a platform's late word).
struct ScanTradeEnd {
  std::string_view by;
  std::string_view place;
  std::string_view reason;
};

// Ends the open trade `trade_no`, whose bill was settled another way while
// its outcome was unknown, with a release record (`end`, BillSettled 1, and
// the platform's late "paid" when `payid` is given or the trade kept one),
// so that a person refunds or books it. False when the trade is not open.
// Throws DbError.
bool EndScanTradeOfSettledBill(platform::db::Connection& conn,
                               std::string_view trade_no,
                               const ScanTradeEnd& end, std::string_view payid,
                               std::string_view trid,
                               platform::db::DateTime now);

// What KeepLateScanPaid did with a "paid".
enum class LateScanPaid {
  kNone,      // the trade is unknown, booked or closed, or the payid another's
  kKept,      // kept on the open trade for its bill's next opening to book
  kRecorded,  // recorded with the trade's release, never booked
};

// The one rule for a platform's "paid" (`payid`, `trid`; `word` as
// ScanTrade::PaidWord keeps it) for the trade `trade_no` that nobody waited
// for. A payid another bill holds (ScanPayIDHolder) says nothing of it. An
// open trade keeps it for its bill's next opening to book, unless its bill
// can no longer be settled at a counter: then it ends with `end` and the
// late "paid" (EndScanTradeOfSettledBill). A released trade, also one a
// release ended meanwhile, gets it recorded as its late "paid". Throws
// DbError.
LateScanPaid KeepLateScanPaid(platform::db::Connection& conn,
                              std::string_view trade_no, std::string_view payid,
                              std::string_view trid, std::string_view word,
                              const ScanTradeEnd& end,
                              platform::db::DateTime now);

// Records the platform's late word that the released trade `trade_no` ended
// unpaid; false when it was not released or its late word is known. Throws
// DbError.
bool RecordLateScanEnded(platform::db::Connection& conn,
                         std::string_view trade_no);

// A person's word on the release of `trade_no` that waits for them:
// `marked_as` (kMarkedRefunded or kMarkedBooked), by `operator_id` holding
// the right kScanReleaseModule, for `reason` (CheckReason), at `now`. Throws
// platform::core::Refusal (in Chinese) when the release is unknown, waits
// for nobody or was marked, the word, right or reason is refused; DbError.
ScanRelease MarkScanRelease(platform::db::Connection& conn,
                            std::string_view trade_no,
                            std::string_view marked_as,
                            std::string_view operator_id,
                            std::string_view reason,
                            platform::db::DateTime now);

// The releases that wait for a person (WaitsForPerson), oldest first.
// Throws DbError.
std::vector<ScanRelease> ListWaitingScanReleases(platform::db::Connection& conn);

// What the run list says of a release that waits for a person: the late
// "paid" (LateScanPaidText) or the settled bill, then the command that marks
// it.
std::string WaitingScanReleaseText(const ScanRelease& release);

// The release of `trade_no`; nullopt when it was never released. Throws
// DbError.
std::optional<ScanRelease> FindScanRelease(platform::db::Connection& conn,
                                           std::string_view trade_no);

// Records the platform's late word that the released trade `trade_no` was
// paid (its payid and trid), the first time it comes; false when the trade
// was not released. Nothing is booked. Throws DbError.
bool RecordLateScanPaid(platform::db::Connection& conn,
                        std::string_view trade_no, std::string_view payid,
                        std::string_view trid, platform::db::DateTime now);

// Every release, oldest first. Throws DbError.
std::vector<ScanRelease> ListScanReleases(platform::db::Connection& conn);

// What a person is told of a late "paid" for a released trade: "扫码收款
// 30.00 (交易号 B1) 已于 … 由 0001 释放,平台现报已付款 (付款号 P5),未入账,
// 请对照平台账单退款或补记."; for one ended because its bill was settled
// another way, that the guest paid twice and the payment is to be refunded
// (booking it would count the money twice): "扫码收款 30.00 (交易号 B1) 结果
// 未知时账单 B1 已另行结账 (… 由 启动步骤 结束),平台现报已付款 (付款号 P5),
// 客户已重复付款,请对照平台账单退款."
std::string LateScanPaidText(const ScanRelease& release);

// What a settlement of the bill is told while `trade` stands: "扫码收款 30.00
// (交易号 B1-2) 结果未知,请在款台扫码支付页按停止等待确认后再结账."
std::string ScanTradeHoldText(const ScanTrade& trade);

// Throws platform::core::Refusal with ScanTradeHoldText while `bill_id` has
// an open trade; the settlements call it inside their transactions. Throws
// DbError.
void RefuseWhileScanTradeOpen(platform::db::Connection& conn,
                              std::string_view bill_id);

}  // namespace backoffice::common
