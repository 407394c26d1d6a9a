#include "backoffice/common/data/scan_trades.h"

#include <algorithm>

#include "platform/core/error.h"
#include "platform/db/transaction.h"
#include "platform/money/money_text.h"

namespace backoffice::common {

namespace {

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

void AdoptScanTrade(platform::db::Connection& conn, const ScanTrade& trade) {
  platform::db::Transaction transaction(conn);
  if (!NumberTaken(conn, trade.Trade_No)) InsertTrade(conn, trade);
  transaction.Commit();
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
