/*
 * Stores the checkout's scan-to-pay trades and their hand releases in two tables, H_C_ScanTrade
 * and H_C_ScanRelease. OpenScanTrade or AdoptScanTrade inserts a trade as open. While open, the
 * trade may learn its payid or keep a stray "paid" word. Every ending UPDATE here matches only
 * TradeState kOpen and reports whether one row changed, so concurrent counters end a trade at most
 * once. Ending by hand, or because the bill settled elsewhere, writes a release row in the same
 * transaction; later platform words set LatePaid or LateEnded on it, and a person's mark closes
 * it. Settlements call RefuseWhileScanTradeOpen, so an open trade holds its bill.
 */
#include "backoffice/common/data/scan_trades.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "backoffice/common/data/bill_state.h"
#include "backoffice/common/data/privilege.h"
#include "platform/core/error.h"
#include "platform/db/transaction.h"
#include "platform/money/money_text.h"
#include "platform/text/trim.h"
#include "platform/text/utf8_chars.h"

namespace backoffice::common {

namespace {

// Counted in characters by ReasonChars, not bytes: 200 Chinese characters (600 UTF-8 bytes) pass,
// 201 are refused.
constexpr std::size_t kReasonChars = 200;
// PayModeParam of a scanned payment row (payment mode 30).
constexpr int kScanPayParam = 30;

// The stored TradeState integer becomes the enum value as it is, so a column holding 2 reads as
// kClosed.
ScanTrade TradeOf(const platform::db::Row& row) {
  ScanTrade trade;
  trade.Trade_No = row.AsText("Trade_No");
  trade.Bill_ID = row.AsText("Bill_ID");
  trade.Trade_Index = static_cast<int>(row.AsInt("Trade_Index"));
  trade.PayAmount = row.AsMoney("PayAmount");
  trade.SentTime = row.AsDateTime("SentTime");
  trade.CounterComputer_ID = static_cast<int>(row.AsInt("CounterComputer_ID"));
  trade.PayID = row.AsText("PayID");
  trade.TradeState = static_cast<ScanTradeState>(row.AsInt("TradeState"));
  trade.PaidWord = row.AsText("PaidWord");
  return trade;
}

// Each flag column reads as true for any nonzero value.
ScanRelease ReleaseOf(const platform::db::Row& row) {
  ScanRelease release;
  release.Trade_No = row.AsText("Trade_No");
  release.Bill_ID = row.AsText("Bill_ID");
  release.PayAmount = row.AsMoney("PayAmount");
  release.SentTime = row.AsDateTime("SentTime");
  release.ReleasedBy = row.AsText("ReleasedBy");
  release.ReleaseTime = row.AsDateTime("ReleaseTime");
  release.ReleasePlace = row.AsText("ReleasePlace");
  release.Reason = row.AsText("Reason");
  release.LatePaid = row.AsInt("LatePaid") != 0;
  release.LatePayID = row.AsText("LatePayID");
  release.LateTrid = row.AsText("LateTrid");
  release.LateTime = row.AsDateTime("LateTime");
  release.LateEnded = row.AsInt("LateEnded") != 0;
  release.BillSettled = row.AsInt("BillSettled") != 0;
  release.MarkedAs = row.AsText("MarkedAs");
  release.MarkedBy = row.AsText("MarkedBy");
  release.MarkTime = row.AsDateTime("MarkTime");
  release.MarkReason = row.AsText("MarkReason");
  return release;
}

// Characters of UTF-8 text: the bytes that begin one.
std::size_t ReasonChars(std::string_view text) {
  // A byte counts unless its top two bits are 10 (a UTF-8 continuation byte), so "原因" (six bytes)
  // counts 2 and "ab" counts 2.
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(),
      [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Floors to whole seconds before formatting, so two times differing only below a second print
// alike; AdoptScanTrade compares sending times through this.
std::string TradeTime(platform::db::DateTime time) {
  return platform::db::FormatDateTime(
      std::chrono::floor<std::chrono::seconds>(time));
}

// The refusal of a second mark.
std::string MarkedText(const ScanRelease& release) {
  // The name and time come from the stored release row, so they show whichever mark was stored.
  return "扫码收款 " + release.Trade_No + " 已于 " +
         TradeTime(release.MarkTime) + " 由 " + release.MarkedBy + " 处理过.";
}

// A release always starts with LatePaid and LateEnded at 0; the late word and a person's mark
// arrive later through UPDATEs on this row.
void InsertRelease(platform::db::Connection& conn, const ScanRelease& release) {
  conn.Execute(
      "INSERT INTO H_C_ScanRelease (Trade_No, Bill_ID, PayAmount, SentTime, "
      "ReleasedBy, ReleaseTime, ReleasePlace, Reason, LatePaid, LateEnded, "
      "BillSettled) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, 0, ?)",
      {release.Trade_No, release.Bill_ID, release.PayAmount, release.SentTime,
       release.ReleasedBy, release.ReleaseTime, release.ReleasePlace,
       release.Reason, release.BillSettled ? 1 : 0});
}

// What a trade's kept "paid" says.
struct PaidWordOf {
  // Taken from the trade's PayID column, not from the JSON word.
  std::string payid;
  std::string trid;
  // Absent when the word has no string "time"; callers then use their own now.
  std::optional<platform::db::DateTime> time;
};

// Returns nullopt only for an empty word. Text that fails to parse (parse with exceptions off
// yields a discarded value, not an object) still gives a PaidWordOf with the trade's payid, an
// empty trid and no time, so the payment is still recorded.
std::optional<PaidWordOf> ReadPaidWord(const ScanTrade& trade) {
  if (trade.PaidWord.empty()) return std::nullopt;
  PaidWordOf paid;
  paid.payid = trade.PayID;
  const nlohmann::json word =
      nlohmann::json::parse(trade.PaidWord, nullptr, false);
  if (word.is_object()) {
    if (word.contains("trid") && word["trid"].is_string()) {
      paid.trid = word["trid"].get<std::string>();
    }
    if (word.contains("time") && word["time"].is_string()) {
      paid.time = platform::db::ParseDateTime(word["time"].get<std::string>());
    }
  }
  return paid;
}

// Checks the merchant number across every bill's trades, not only this bill's.
bool NumberTaken(platform::db::Connection& conn, std::string_view trade_no) {
  return conn
      .QueryFirst("SELECT Trade_No FROM H_C_ScanTrade WHERE Trade_No = ?",
                  {trade_no})
      .has_value();
}

// PaidWord is not written, so a new trade starts with no kept word.
void InsertTrade(platform::db::Connection& conn, const ScanTrade& trade) {
  conn.Execute(
      "INSERT INTO H_C_ScanTrade (Trade_No, Bill_ID, Trade_Index, PayAmount, "
      "SentTime, CounterComputer_ID, PayID, TradeState) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      {trade.Trade_No, trade.Bill_ID, trade.Trade_Index, trade.PayAmount,
       trade.SentTime, trade.CounterComputer_ID, trade.PayID,
       static_cast<int>(trade.TradeState)});
}

}  // namespace

// ("B7", 0) and ("B7", 1) both give "B7"; ("B7", 3) gives "B7-3".
std::string ScanTradeNumber(std::string_view bill_id, int index) {
  if (index <= 1) return std::string(bill_id);
  return std::string(bill_id) + "-" + std::to_string(index);
}

ScanTrade OpenScanTrade(platform::db::Connection& conn,
                        std::string_view bill_id, platform::money::Money amount,
                        platform::db::DateTime sent, int counter_id) {
  // The hold check, the numbering and the insert share one transaction, so a concurrent opening
  // for the same bill sees this trade.
  platform::db::Transaction transaction(conn);
  // A charge of unknown outcome still holds the bill (another counter's,
  // one that took the bill over): a second charge could take the guest's
  // money twice.
  RefuseWhileScanTradeOpen(conn, bill_id);
  // COALESCE gives 0 for a bill with no trades yet.
  const auto last = conn.QueryFirst(
      "SELECT COALESCE(MAX(Trade_Index), 0) AS Last FROM H_C_ScanTrade "
      "WHERE Bill_ID = ?",
      {bill_id});
  // Scans booked before trades were recorded went out under the bill number.
  const auto booked = conn.QueryFirst(
      "SELECT COUNT(*) AS Booked FROM H_C_BillPayment WHERE Bill_ID = ? AND "
      "PayModeParam = ?",
      {bill_id, kScanPayParam});
  ScanTrade trade;
  trade.Bill_ID = std::string(bill_id);
  // Example: trades up to index 2 and 3 scanned payment rows give max(2, 3) + 1 = 4, number
  // "B7-4"; a bill with neither gets 1, its own bill number.
  trade.Trade_Index =
      static_cast<int>(std::max(last->AsInt("Last"), booked->AsInt("Booked"))) +
      1;
  trade.Trade_No = ScanTradeNumber(bill_id, trade.Trade_Index);
  // A number some other bill's trades took (a bill number that looks like
  // "<bill>-n") moves on to the next.
  while (NumberTaken(conn, trade.Trade_No)) {
    trade.Trade_No = ScanTradeNumber(bill_id, ++trade.Trade_Index);
  }
  trade.PayAmount = amount;
  trade.SentTime = sent;
  trade.CounterComputer_ID = counter_id;
  InsertTrade(conn, trade);
  transaction.Commit();
  return trade;
}

ScanAdoption AdoptScanTrade(platform::db::Connection& conn,
                            const ScanTrade& trade) {
  // Reading and inserting in one transaction keeps a concurrent adoption from storing the same
  // number twice.
  platform::db::Transaction transaction(conn);
  if (const std::optional<ScanTrade> stored =
          FindScanTrade(conn, trade.Trade_No)) {
    // A start that could not clear the old record finds its trade again;
    // the payid may have been learnt since.
    const bool same =
        stored->Bill_ID == trade.Bill_ID &&
        stored->PayAmount == trade.PayAmount &&
        TradeTime(stored->SentTime) == TradeTime(trade.SentTime) &&
        (trade.PayID.empty() || stored->PayID == trade.PayID);
    return same ? ScanAdoption::kAlreadyStored : ScanAdoption::kNumberTaken;
  }
  InsertTrade(conn, trade);
  transaction.Commit();
  return ScanAdoption::kAdopted;
}

void NoteScanTradePayID(platform::db::Connection& conn,
                        std::string_view trade_no, std::string_view payid) {
  // Only an open trade takes the payid; for an ended one the UPDATE matches no row and the call
  // says nothing of it.
  conn.Execute(
      "UPDATE H_C_ScanTrade SET PayID = ? WHERE Trade_No = ? AND "
      "TradeState = ?",
      {payid, trade_no, static_cast<int>(ScanTradeState::kOpen)});
}

bool NoteScanTradePaid(platform::db::Connection& conn,
                       std::string_view trade_no, std::string_view payid,
                       std::string_view word) {
  // True only when exactly one open row changed.
  return conn.Execute(
             "UPDATE H_C_ScanTrade SET PayID = ?, PaidWord = ? WHERE "
             "Trade_No = ? AND TradeState = ?",
             {payid, word, trade_no,
              static_cast<int>(ScanTradeState::kOpen)}) == 1;
}

bool EndScanTrade(platform::db::Connection& conn, std::string_view trade_no,
                  ScanTradeState state, std::string_view payid) {
  // Two statements, so that an empty payid leaves a stored PayID as it is instead of blanking it.
  if (payid.empty()) {
    return conn.Execute(
               "UPDATE H_C_ScanTrade SET TradeState = ? WHERE Trade_No = ? "
               "AND TradeState = ?",
               {static_cast<int>(state), trade_no,
                static_cast<int>(ScanTradeState::kOpen)}) == 1;
  }
  return conn.Execute(
             "UPDATE H_C_ScanTrade SET TradeState = ?, PayID = ? WHERE "
             "Trade_No = ? AND TradeState = ?",
             {static_cast<int>(state), payid, trade_no,
              static_cast<int>(ScanTradeState::kOpen)}) == 1;
}

std::optional<ScanTrade> FindScanTrade(platform::db::Connection& conn,
                                       std::string_view trade_no) {
  const auto row = conn.QueryFirst(
      "SELECT * FROM H_C_ScanTrade WHERE Trade_No = ?", {trade_no});
  if (!row) return std::nullopt;
  return TradeOf(*row);
}

std::optional<ScanTrade> FindOpenScanTrade(platform::db::Connection& conn,
                                           std::string_view bill_id) {
  // Ordered by Trade_Index, so when a bill has several open trades the lowest index is returned.
  const auto row = conn.QueryFirst(
      "SELECT * FROM H_C_ScanTrade WHERE Bill_ID = ? AND TradeState = ? "
      "ORDER BY Trade_Index",
      {bill_id, static_cast<int>(ScanTradeState::kOpen)});
  if (!row) return std::nullopt;
  return TradeOf(*row);
}

std::vector<ScanTrade> ListOpenScanTrades(platform::db::Connection& conn) {
  std::vector<ScanTrade> trades;
  // Ties on SentTime fall to Trade_No, which keeps the order stable between runs.
  for (const platform::db::Row& row :
       conn.Query("SELECT * FROM H_C_ScanTrade WHERE TradeState = ? ORDER BY "
                  "SentTime, Trade_No",
                  {static_cast<int>(ScanTradeState::kOpen)})) {
    trades.push_back(TradeOf(row));
  }
  return trades;
}

std::optional<std::string> BookedScanTradeBill(platform::db::Connection& conn,
                                               std::string_view payid) {
  // Only kBooked trades count: open, closed or released ones with the same payid are ignored. An
  // empty payid returns without querying.
  if (payid.empty()) return std::nullopt;
  const auto row = conn.QueryFirst(
      "SELECT Bill_ID FROM H_C_ScanTrade WHERE PayID = ? AND TradeState = ? "
      "ORDER BY Trade_No",
      {payid, static_cast<int>(ScanTradeState::kBooked)});
  if (!row) return std::nullopt;
  return row->AsText("Bill_ID");
}

std::optional<std::string> ScanPayIDHolder(platform::db::Connection& conn,
                                           std::string_view bill_id,
                                           std::string_view payid,
                                           std::string_view trade_no) {
  // The checks run in this order and the first hit wins: a handheld's code payment of any bill,
  // then a scanned payment row of this bill whose Remark is the payid, then a booked trade of any
  // bill other than trade_no.
  if (payid.empty()) return std::nullopt;
  // A handheld's code payment names the platform's trade by the same id.
  if (const auto used = conn.QueryFirst(
          "SELECT Bill_ID FROM H_C_CodePayUse WHERE OrderID = ?", {payid})) {
    return used->AsText("Bill_ID");
  }
  if (conn.QueryFirst(
          "SELECT Bill_ID FROM H_C_BillPayment WHERE Bill_ID = ? AND "
          "PayModeParam = ? AND Remark = ?",
          {bill_id, kScanPayParam, payid})) {
    return std::string(bill_id);
  }
  // Excluding trade_no keeps the trade's own booking from counting as another holder.
  const auto trade = conn.QueryFirst(
      "SELECT Bill_ID FROM H_C_ScanTrade WHERE PayID = ? AND Trade_No <> ? "
      "AND TradeState = ? ORDER BY Trade_No",
      {payid, trade_no, static_cast<int>(ScanTradeState::kBooked)});
  if (!trade) return std::nullopt;
  return trade->AsText("Bill_ID");
}

bool ScanPayIDBooked(platform::db::Connection& conn, std::string_view bill_id,
                     std::string_view payid, std::string_view trade_no) {
  return ScanPayIDHolder(conn, bill_id, payid, trade_no).has_value();
}

void CheckScanReleaseRight(platform::db::Connection& conn,
                           std::string_view who) {
  // An empty operator is refused before the privilege table is asked.
  if (who.empty() ||
      !HasPrivilege(conn, who, kScanReleaseModule, kScanReleaseRight)) {
    throw platform::core::Refusal("工号 " + std::string(who) +
                                  " 没有释放扫码收款的权限 (权限 SMSF).");
  }
}

ScanTrade OpenScanTradeToRelease(platform::db::Connection& conn,
                                 std::string_view trade_no) {
  std::optional<ScanTrade> trade = FindScanTrade(conn, trade_no);
  if (!trade) {
    throw platform::core::Refusal("没有交易号为 " + std::string(trade_no) +
                                  " 的扫码收款.");
  }
  // Open is the only state that passes; booked, closed and released all give the "already settled"
  // refusal.
  if (trade->TradeState != ScanTradeState::kOpen) {
    throw platform::core::Refusal("扫码收款 " + std::string(trade_no) +
                                  " 结果已确定,不需释放.");
  }
  return *std::move(trade);
}

ScanRelease ReleaseScanTrade(platform::db::Connection& conn,
                             std::string_view trade_no,
                             std::string_view operator_id,
                             std::string_view reason, std::string_view place,
                             platform::db::DateTime now) {
  // The reason and the right are checked before the transaction opens, so a refused request reads
  // no trade row.
  CheckReason(reason, "释放");
  const std::string why(platform::text::TrimSpaces(reason));
  const std::string who(platform::text::TrimSpaces(operator_id));
  CheckScanReleaseRight(conn, who);
  // The first read gives the specific refusals (unknown, already settled); the conditional UPDATE
  // below then settles a race with a counter.
  platform::db::Transaction transaction(conn);
  (void)OpenScanTradeToRelease(conn, trade_no);
  // Only the open trade ends: a counter that booked or closed it meanwhile
  // wins, and nothing is recorded.
  if (conn.Execute("UPDATE H_C_ScanTrade SET TradeState = ? WHERE "
                   "Trade_No = ? AND TradeState = ?",
                   {static_cast<int>(ScanTradeState::kReleased), trade_no,
                    static_cast<int>(ScanTradeState::kOpen)}) != 1) {
    // Same text as the not-open refusal, since a losing race looks to the operator like a trade
    // that was already ended.
    throw platform::core::Refusal("扫码收款 " + std::string(trade_no) +
                                  " 结果已确定,不需释放.");
  }
  // Read again under the row's lock: a "paid" stored since the first read is
  // the release's too.
  const ScanTrade trade = *FindScanTrade(conn, trade_no);
  // The record copies the bill, amount and sending time from the re-read trade; BillSettled stays
  // false for a hand release.
  ScanRelease release;
  release.Trade_No = trade.Trade_No;
  release.Bill_ID = trade.Bill_ID;
  release.PayAmount = trade.PayAmount;
  release.SentTime = trade.SentTime;
  release.ReleasedBy = who;
  release.ReleaseTime = now;
  release.ReleasePlace = std::string(place);
  release.Reason = why;
  // The release row must exist first, because RecordLateScanPaid returns false without one.
  InsertRelease(conn, release);
  // A "paid" nobody waited for is the guest's money without a booking.
  if (const std::optional<PaidWordOf> paid = ReadPaidWord(trade)) {
    (void)RecordLateScanPaid(conn, trade.Trade_No, paid->payid, paid->trid,
                             paid->time.value_or(now));
    // Re-read so that the returned release carries the LatePaid fields the UPDATE set.
    release = *FindScanRelease(conn, trade.Trade_No);
  }
  transaction.Commit();
  return release;
}

bool ScanTradeBillSettled(platform::db::Connection& conn,
                          std::string_view bill_id) {
  const auto bill = conn.QueryFirst(
      "SELECT CurrentStatus FROM H_C_BillInfo WHERE Bill_ID = ?", {bill_id});
  // A bill row that is gone counts as settled.
  if (!bill) return true;
  // The states a settlement takes a bill in (open, held, accepted).
  const int status = static_cast<int>(bill->AsInt("CurrentStatus"));
  // Example: a bill in kPaying returns false and still holds the trade; any status other than
  // these three returns true.
  return status != static_cast<int>(BillStatus::kOpen) &&
         status != static_cast<int>(BillStatus::kPaying) &&
         status != static_cast<int>(BillStatus::kHeadlessAccepted);
}

void CheckReason(std::string_view reason, std::string_view what) {
  // Trimmed before both checks, so surrounding spaces neither pass the first check nor count
  // toward the 200; the refusal text's 200 matches kReasonChars.
  const std::string_view why = platform::text::TrimSpaces(reason);
  if (platform::text::HoldsNothingToRead(why)) {
    throw platform::core::Refusal("请输入" + std::string(what) + "原因.");
  }
  if (ReasonChars(why) > kReasonChars) {
    throw platform::core::Refusal(std::string(what) +
                                  "原因不能超过 200 个字.");
  }
}

bool EndScanTradeOfSettledBill(platform::db::Connection& conn,
                               std::string_view trade_no,
                               const ScanTradeEnd& end, std::string_view payid,
                               std::string_view trid,
                               platform::db::DateTime now) {
  // Unlike ReleaseScanTrade, there is no right or reason check, and a trade that is not open
  // returns false with nothing written and no commit.
  platform::db::Transaction transaction(conn);
  if (conn.Execute("UPDATE H_C_ScanTrade SET TradeState = ? WHERE "
                   "Trade_No = ? AND TradeState = ?",
                   {static_cast<int>(ScanTradeState::kReleased), trade_no,
                    static_cast<int>(ScanTradeState::kOpen)}) != 1) {
    return false;
  }
  // Read under the row's lock, with any "paid" stored before it.
  const ScanTrade trade = *FindScanTrade(conn, trade_no);
  ScanRelease release;
  release.Trade_No = trade.Trade_No;
  release.Bill_ID = trade.Bill_ID;
  release.PayAmount = trade.PayAmount;
  release.SentTime = trade.SentTime;
  release.ReleasedBy = std::string(platform::text::TrimSpaces(end.by));
  release.ReleaseTime = now;
  release.ReleasePlace = std::string(end.place);
  release.Reason = std::string(platform::text::TrimSpaces(end.reason));
  // Together with LateEnded 0, this makes WaitsForPerson true until the platform reports an unpaid
  // end or someone marks it.
  release.BillSettled = true;
  InsertRelease(conn, release);
  const std::optional<PaidWordOf> kept = ReadPaidWord(trade);
  // A caller's payid wins over a kept word and is dated now; a kept word uses its own time when it
  // had one.
  if (!payid.empty()) {
    (void)RecordLateScanPaid(conn, trade_no, payid, trid, now);
  } else if (kept) {
    (void)RecordLateScanPaid(conn, trade_no, kept->payid, kept->trid,
                             kept->time.value_or(now));
  }
  transaction.Commit();
  return true;
}

LateScanPaid KeepLateScanPaid(platform::db::Connection& conn,
                              std::string_view trade_no, std::string_view payid,
                              std::string_view trid, std::string_view word,
                              const ScanTradeEnd& end,
                              platform::db::DateTime now) {
  std::optional<ScanTrade> trade = FindScanTrade(conn, trade_no);
  // An unknown trade, or a payid another bill or booked trade holds, gives kNone with nothing
  // written. An empty payid is never held (ScanPayIDHolder returns nullopt), so it goes on.
  if (!trade || ScanPayIDBooked(conn, trade->Bill_ID, payid, trade_no)) {
    return LateScanPaid::kNone;
  }
  // Both writes below match only an open row. If either loses to a concurrent end, the trade is
  // read again and handled by its new state.
  if (trade->TradeState == ScanTradeState::kOpen) {
    if (ScanTradeBillSettled(conn, trade->Bill_ID)) {
      if (EndScanTradeOfSettledBill(conn, trade_no, end, payid, trid, now)) {
        return LateScanPaid::kRecorded;
      }
    } else if (NoteScanTradePaid(conn, trade_no, payid, word)) {
      return LateScanPaid::kKept;
    }
    // Ended meanwhile (a release waited on the row's lock): its word now.
    trade = FindScanTrade(conn, trade_no);
    if (!trade) return LateScanPaid::kNone;
  }
  // Booked and closed trades end here as kNone. RecordLateScanPaid returns true whenever a release
  // exists, even when an earlier word is kept, so a repeated "paid" for a released trade also
  // returns kRecorded.
  if (trade->TradeState == ScanTradeState::kReleased &&
      RecordLateScanPaid(conn, trade_no, payid, trid, now)) {
    return LateScanPaid::kRecorded;
  }
  return LateScanPaid::kNone;
}

bool RecordLateScanEnded(platform::db::Connection& conn,
                         std::string_view trade_no) {
  // True only when the release had no late word at all; a release with LatePaid is left as it is,
  // and LateEnded stays 0.
  return conn.Execute(
             "UPDATE H_C_ScanRelease SET LateEnded = 1 WHERE Trade_No = ? AND "
             "LatePaid = 0 AND LateEnded = 0",
             {trade_no}) == 1;
}

// Examples: LatePaid gives true; BillSettled without LateEnded gives true; BillSettled with
// LateEnded gives false; any mark gives false.
bool WaitsForPerson(const ScanRelease& release) {
  if (!release.MarkedAs.empty()) return false;
  return release.LatePaid || (release.BillSettled && !release.LateEnded);
}

bool OutcomeStillOpen(const ScanRelease& release) {
  // True only for a release still without a late "paid", a late end or a mark.
  return !release.LatePaid && !release.LateEnded && release.MarkedAs.empty();
}

ScanRelease MarkScanRelease(platform::db::Connection& conn,
                            std::string_view trade_no,
                            std::string_view marked_as,
                            std::string_view operator_id,
                            std::string_view reason,
                            platform::db::DateTime now) {
  // The mark word, reason and right are checked before the transaction, so a refusal here touches
  // no row.
  if (marked_as != kMarkedRefunded && marked_as != kMarkedBooked) {
    throw platform::core::Refusal("处理结果应为 refunded (已退款) 或 booked "
                                  "(已补记): " +
                                  std::string(marked_as));
  }
  CheckReason(reason, "处理");
  const std::string who(platform::text::TrimSpaces(operator_id));
  CheckScanReleaseRight(conn, who);
  platform::db::Transaction transaction(conn);
  const std::optional<ScanRelease> release = FindScanRelease(conn, trade_no);
  if (!release) {
    throw platform::core::Refusal("没有交易号为 " + std::string(trade_no) +
                                  " 的释放记录.");
  }
  if (!release->MarkedAs.empty()) {
    throw platform::core::Refusal(MarkedText(*release));
  }
  // A hand release without a late word does not wait, so it is refused until the platform answers.
  if (!WaitsForPerson(*release)) {
    throw platform::core::Refusal(
        "扫码收款 " + std::string(trade_no) +
        " 平台未报已付款,账单也未另行结账,无需处理; 先用 --scan-trades "
        "--ask 询问平台.");
  }
  // Only an unmarked release: a mark made at the same moment stands.
  if (conn.Execute(
          "UPDATE H_C_ScanRelease SET MarkedAs = ?, MarkedBy = ?, MarkTime = "
          "?, MarkReason = ? WHERE Trade_No = ? AND COALESCE(MarkedAs, '') = "
          "''",
          {marked_as, who, now, std::string(platform::text::TrimSpaces(reason)),
           trade_no}) != 1) {
    // The rollback comes before the re-read, which then names whichever concurrent mark was
    // stored.
    transaction.Rollback();
    const ScanRelease marked = *FindScanRelease(conn, trade_no);
    throw platform::core::Refusal(MarkedText(marked));
  }
  transaction.Commit();
  // Read after the commit, so the returned release carries the stored mark.
  return *FindScanRelease(conn, trade_no);
}

std::vector<ScanRelease> ListWaitingScanReleases(
    platform::db::Connection& conn) {
  std::vector<ScanRelease> waiting;
  // Keeps ListScanReleases' ReleaseTime order; each kept release is moved out of the temporary
  // list.
  for (ScanRelease& release : ListScanReleases(conn)) {
    if (WaitsForPerson(release)) waiting.push_back(std::move(release));
  }
  return waiting;
}

std::string WaitingScanReleaseText(const ScanRelease& release) {
  std::string text;
  // A late "paid" takes LateScanPaidText even on a settled bill. The other text covers the only
  // other waiting case: a settled bill with no late word.
  if (release.LatePaid) {
    text = LateScanPaidText(release);
  } else {
    text = "扫码收款 " + platform::money::FormatMoney2(release.PayAmount) +
           " (交易号 " + release.Trade_No + ") 结果未知时账单 " +
           release.Bill_ID +
           " 已另行结账,客户可能已重复付款,请对照平台账单,平台已收款则退款.";
  }
  // The suffix names the command that marks the release and the two words it accepts.
  return text + " 处理后: QvHandSet --mark-scan " + release.Trade_No +
         " refunded|booked 工号 \"原因\"";
}

std::optional<ScanRelease> FindScanRelease(platform::db::Connection& conn,
                                           std::string_view trade_no) {
  const auto row = conn.QueryFirst(
      "SELECT * FROM H_C_ScanRelease WHERE Trade_No = ?", {trade_no});
  if (!row) return std::nullopt;
  return ReleaseOf(*row);
}

bool RecordLateScanPaid(platform::db::Connection& conn,
                        std::string_view trade_no, std::string_view payid,
                        std::string_view trid, platform::db::DateTime now) {
  // Returns true whenever the release row exists, whether or not this call changed it.
  if (!FindScanRelease(conn, trade_no)) return false;
  // The first word is kept: a later answer says the same of the same trade.
  (void)conn.Execute(
      "UPDATE H_C_ScanRelease SET LatePaid = 1, LatePayID = ?, LateTrid = ?, "
      "LateTime = ? WHERE Trade_No = ? AND LatePaid = 0",
      {payid, trid, now, trade_no});
  return true;
}

std::vector<ScanRelease> ListScanReleases(platform::db::Connection& conn) {
  std::vector<ScanRelease> releases;
  // Same order as ListWaitingScanReleases relies on: oldest release first, ties by Trade_No.
  for (const platform::db::Row& row :
       conn.Query("SELECT * FROM H_C_ScanRelease ORDER BY ReleaseTime, "
                  "Trade_No")) {
    releases.push_back(ReleaseOf(row));
  }
  return releases;
}

std::string LateScanPaidText(const ScanRelease& release) {
  const std::string head = "扫码收款 " +
                           platform::money::FormatMoney2(release.PayAmount) +
                           " (交易号 " + release.Trade_No + ") ";
  const std::string paid = "平台现报已付款 (付款号 " + release.LatePayID + "),";
  // Ended so without a person (the start step, a platform's word), it names
  // where instead of who.
  const std::string& by =
      release.ReleasedBy.empty() ? release.ReleasePlace : release.ReleasedBy;
  // A settled bill's text asks only for a refund; a hand release's text allows a refund or a late
  // booking.
  if (release.BillSettled) {
    return head + "结果未知时账单 " + release.Bill_ID + " 已另行结账 (" +
           TradeTime(release.ReleaseTime) + " 由 " + by + " 结束)," + paid +
           "客户已重复付款,请对照平台账单退款.";
  }
  return head + "已于 " + TradeTime(release.ReleaseTime) + " 由 " + by +
         " 释放," + paid + "未入账,请对照平台账单退款或补记.";
}

std::string ScanTradeHoldText(const ScanTrade& trade) {
  return "扫码收款 " + platform::money::FormatMoney2(trade.PayAmount) +
         " (交易号 " + trade.Trade_No +
         ") 结果未知,请在款台扫码支付页按停止等待确认后再结账.";
}

void RefuseWhileScanTradeOpen(platform::db::Connection& conn,
                              std::string_view bill_id) {
  // The first open trade found, by lowest Trade_Index, names the trade in the refusal.
  if (const auto trade = FindOpenScanTrade(conn, bill_id)) {
    throw platform::core::Refusal(ScanTradeHoldText(*trade));
  }
}

}  // namespace backoffice::common
