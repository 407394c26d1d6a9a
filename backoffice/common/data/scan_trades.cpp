#include "backoffice/common/data/scan_trades.h"

#include <algorithm>

#include "backoffice/common/data/privilege.h"
#include "platform/core/error.h"
#include "platform/db/transaction.h"
#include "platform/money/money_text.h"
#include "platform/text/trim.h"
#include "platform/text/utf8_chars.h"

namespace backoffice::common {

namespace {

constexpr std::size_t kReasonChars = 200;
// PayModeParam of a scanned payment row (payment mode 30).
constexpr int kScanPayParam = 30;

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
  return trade;
}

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
  return release;
}

// Characters of UTF-8 text: the bytes that begin one.
std::size_t ReasonChars(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(),
      [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string TradeTime(platform::db::DateTime time) {
  return platform::db::FormatDateTime(
      std::chrono::floor<std::chrono::seconds>(time));
}

bool NumberTaken(platform::db::Connection& conn, std::string_view trade_no) {
  return conn
      .QueryFirst("SELECT Trade_No FROM H_C_ScanTrade WHERE Trade_No = ?",
                  {trade_no})
      .has_value();
}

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

std::string ScanTradeNumber(std::string_view bill_id, int index) {
  if (index <= 1) return std::string(bill_id);
  return std::string(bill_id) + "-" + std::to_string(index);
}

ScanTrade OpenScanTrade(platform::db::Connection& conn,
                        std::string_view bill_id, platform::money::Money amount,
                        platform::db::DateTime sent, int counter_id) {
  platform::db::Transaction transaction(conn);
  // A charge of unknown outcome still holds the bill (another counter's,
  // one that took the bill over): a second charge could take the guest's
  // money twice.
  RefuseWhileScanTradeOpen(conn, bill_id);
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
  conn.Execute(
      "UPDATE H_C_ScanTrade SET PayID = ? WHERE Trade_No = ? AND "
      "TradeState = ?",
      {payid, trade_no, static_cast<int>(ScanTradeState::kOpen)});
}

bool EndScanTrade(platform::db::Connection& conn, std::string_view trade_no,
                  ScanTradeState state, std::string_view payid) {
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
  const auto row = conn.QueryFirst(
      "SELECT * FROM H_C_ScanTrade WHERE Bill_ID = ? AND TradeState = ? "
      "ORDER BY Trade_Index",
      {bill_id, static_cast<int>(ScanTradeState::kOpen)});
  if (!row) return std::nullopt;
  return TradeOf(*row);
}

std::vector<ScanTrade> ListOpenScanTrades(platform::db::Connection& conn) {
  std::vector<ScanTrade> trades;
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
  const std::string why(platform::text::TrimSpaces(reason));
  if (platform::text::HoldsNothingToRead(why)) {
    throw platform::core::Refusal("请输入释放原因.");
  }
  if (ReasonChars(why) > kReasonChars) {
    throw platform::core::Refusal("释放原因不能超过 200 个字.");
  }
  const std::string who(platform::text::TrimSpaces(operator_id));
  CheckScanReleaseRight(conn, who);
  platform::db::Transaction transaction(conn);
  const ScanTrade trade = OpenScanTradeToRelease(conn, trade_no);
  // Only the open trade ends: a counter that booked or closed it meanwhile
  // wins, and nothing is recorded.
  if (conn.Execute("UPDATE H_C_ScanTrade SET TradeState = ? WHERE "
                   "Trade_No = ? AND TradeState = ?",
                   {static_cast<int>(ScanTradeState::kReleased), trade_no,
                    static_cast<int>(ScanTradeState::kOpen)}) != 1) {
    throw platform::core::Refusal("扫码收款 " + std::string(trade_no) +
                                  " 结果已确定,不需释放.");
  }
  ScanRelease release;
  release.Trade_No = trade.Trade_No;
  release.Bill_ID = trade.Bill_ID;
  release.PayAmount = trade.PayAmount;
  release.SentTime = trade.SentTime;
  release.ReleasedBy = who;
  release.ReleaseTime = now;
  release.ReleasePlace = std::string(place);
  release.Reason = why;
  conn.Execute(
      "INSERT INTO H_C_ScanRelease (Trade_No, Bill_ID, PayAmount, SentTime, "
      "ReleasedBy, ReleaseTime, ReleasePlace, Reason, LatePaid) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0)",
      {release.Trade_No, release.Bill_ID, release.PayAmount, release.SentTime,
       release.ReleasedBy, release.ReleaseTime, release.ReleasePlace,
       release.Reason});
  transaction.Commit();
  return release;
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
  for (const platform::db::Row& row :
       conn.Query("SELECT * FROM H_C_ScanRelease ORDER BY ReleaseTime, "
                  "Trade_No")) {
    releases.push_back(ReleaseOf(row));
  }
  return releases;
}

std::string LateScanPaidText(const ScanRelease& release) {
  return "扫码收款 " + platform::money::FormatMoney2(release.PayAmount) +
         " (交易号 " + release.Trade_No + ") 已于 " +
         TradeTime(release.ReleaseTime) + " 由 " + release.ReleasedBy +
         " 释放,平台现报已付款 (付款号 " + release.LatePayID +
         "),未入账,请对照平台账单退款或补记.";
}

std::string ScanTradeHoldText(const ScanTrade& trade) {
  return "扫码收款 " + platform::money::FormatMoney2(trade.PayAmount) +
         " (交易号 " + trade.Trade_No +
         ") 结果未知,请在款台扫码支付页按停止等待确认后再结账.";
}

void RefuseWhileScanTradeOpen(platform::db::Connection& conn,
                              std::string_view bill_id) {
  if (const auto trade = FindOpenScanTrade(conn, bill_id)) {
    throw platform::core::Refusal(ScanTradeHoldText(*trade));
  }
}

}  // namespace backoffice::common
