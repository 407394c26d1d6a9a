#include "backoffice/common/data/database_start.h"

#include <utility>

#include "backoffice/common/data/counter_info.h"
#include "backoffice/common/data/scan_trade_record.h"
#include "backoffice/common/data/scan_trades.h"
#include "db/schema_upgrade.h"
#include "platform/core/error.h"
#include "platform/db/date_time.h"
#include "platform/files/atomic_file.h"
#include "platform/money/money_text.h"

namespace backoffice::common {

namespace {

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    text += (text.empty() ? "" : ", ") + name;
  }
  return text;
}

// The line of a folder record that cannot be read.
std::string UnreadableRecordText(const platform::core::IoError& error) {
  return std::string("扫码收款记录 OptFile/ScanPay.ini 无法读取: ") +
         error.what();
}

// The charges an older checkout of `folder` left of unknown outcome, taken
// into H_C_ScanTrade under the counter `computer_name`; a line for each.
// Throws platform::core::IoError when the folder's record cannot be read,
// DbError.
std::vector<std::string> TakeInFolderRecord(platform::db::Connection& conn,
                                            const std::filesystem::path& folder,
                                            std::string_view computer_name) {
  std::vector<std::string> notes;
  ScanTradeRecord record(folder);
  const std::vector<PendingScanTrade> pending = record.All();
  if (pending.empty()) return notes;
  const auto counter = FindCounterComputer(conn, computer_name);
  for (const PendingScanTrade& old : pending) {
    ScanTrade trade;
    trade.Trade_No = old.bill_id;  // what those checkouts sent as bzid
    trade.Bill_ID = old.bill_id;
    trade.Trade_Index = 1;
    trade.PayAmount = old.amount;
    trade.SentTime = platform::db::ParseDateTime(old.sent).value_or(
        platform::db::ZeroDateTime());
    trade.CounterComputer_ID =
        counter ? static_cast<int>(counter->AsInt("Computer_ID")) : 0;
    trade.PayID = old.payid;
    // Booked before the record could go: nothing is out.
    if (ScanPayIDBooked(conn, old.bill_id, old.payid, "")) {
      trade.TradeState = ScanTradeState::kBooked;
    }
    if (AdoptScanTrade(conn, trade) == ScanAdoption::kNumberTaken &&
        trade.TradeState != ScanTradeState::kBooked) {
      // The platform knows this charge by the bill number alone: the record
      // stays here, said at every start, until someone settles it by hand.
      notes.push_back(
          "扫码收款记录 " + old.bill_id + " (OptFile/ScanPay.ini: 金额 " +
          platform::money::FormatMoney2(old.amount) + ", 发出于 " + old.sent +
          (old.payid.empty() ? "" : ", 付款号 " + old.payid) +
          ") 未转入数据库: 交易号 " + old.bill_id +
          " 已被另一笔扫码收款占用,记录保留;账单 " + old.bill_id +
          " 可能已扣款,请对照平台账单核实后处理.");
      continue;
    }
    notes.push_back("扫码收款记录 " + old.bill_id +
                    (trade.TradeState == ScanTradeState::kBooked
                         ? " (OptFile/ScanPay.ini) 已入账"
                         : " (OptFile/ScanPay.ini) 已转入数据库"));
    try {
      record.Erase(old.bill_id);
    } catch (const platform::core::IoError& error) {
      // Taken in all the same: the next start finds its number stored.
      notes.push_back(std::string("OptFile/ScanPay.ini: ") + error.what());
    }
  }
  return notes;
}

void Append(std::vector<std::string>& notes, std::vector<std::string> more) {
  for (std::string& note : more) notes.push_back(std::move(note));
}

}  // namespace

std::vector<std::string> AdoptFolderScanTrades(
    platform::db::Connection& conn, const std::filesystem::path& app_dir,
    std::string_view computer_name) {
  std::vector<std::string> notes;
  try {
    notes = TakeInFolderRecord(conn, app_dir, computer_name);
  } catch (const platform::core::IoError& error) {
    notes.push_back(UnreadableRecordText(error));
    return notes;
  }
  // One taken in after its bill was settled at a counter that never met it.
  if (!notes.empty()) Append(notes, EndScanTradesOfSettledBills(conn));
  return notes;
}

std::vector<std::string> EndScanTradesOfSettledBills(
    platform::db::Connection& conn) {
  std::vector<std::string> notes;
  const platform::db::DateTime now = conn.ServerClock();
  for (const ScanTrade& trade : ListOpenScanTrades(conn)) {
    if (!ScanTradeBillSettled(conn, trade.Bill_ID)) continue;
    if (!EndScanTradeOfSettledBill(conn, trade.Trade_No,
                                   ScanTradeEnd{.by = "",
                                                .place = kStartStepPlace,
                                                .reason = kSettledBillReason},
                                   "", "", now)) {
      continue;
    }
    if (const auto release = FindScanRelease(conn, trade.Trade_No)) {
      notes.push_back(WaitingScanReleaseText(*release));
    }
  }
  return notes;
}

std::optional<platform::db::DateTime> FirstStartOf(
    platform::db::Connection& conn, std::string_view step) {
  const auto row =
      conn.QueryFirst("SELECT StartTime FROM H_S_FirstStart WHERE Step = ?",
                      {std::string(step)});
  if (!row || row->IsNull("StartTime")) return std::nullopt;
  return row->AsDateTime("StartTime");
}

namespace {

// Records today as the first start of `step` unless one is recorded (by
// another program of the folder meanwhile, too).
void RecordFirstStart(platform::db::Connection& conn, std::string_view step) {
  if (FirstStartOf(conn, step)) return;
  try {
    conn.Execute("INSERT INTO H_S_FirstStart (Step, StartTime) VALUES (?, ?)",
                 {std::string(step), conn.ServerClock()});
  } catch (const platform::db::DbError&) {
    if (!FirstStartOf(conn, step)) throw;
  }
}

}  // namespace

SchemaNotMadeError::SchemaNotMadeError(std::vector<std::string> tables,
                                       std::filesystem::path sql_file,
                                       std::string reason)
    : platform::db::DbUnusableError("lacks the tables " + Joined(tables) +
                                    ": " + reason),
      tables_(std::move(tables)),
      sql_file_(std::move(sql_file)),
      reason_(std::move(reason)) {}

std::string SchemaNotMadeError::Chinese() const {
  return "缺少表 " + Joined(tables_) + " (用户不能建表: 由数据库所有者执行 " +
         sql_file_.string() + ")";
}

std::string SchemaNotMadeError::English() const {
  return "lacks the tables " + Joined(tables_) +
         " and may not make them (its owner runs " + sql_file_.string() + ")";
}

std::filesystem::path SchemaUpgradeSqlFile(
    const std::filesystem::path& app_dir) {
  return app_dir / "log" / "schema_upgrade.sql";
}

namespace {

// StartDatabase with the older checkout's record of `folder`, its counter
// `computer_name`; a record that cannot be read is a line, or with
// `must_read` the failure of the step.
std::vector<std::string> RunStartStep(platform::db::Connection& conn,
                                      const std::filesystem::path& app_dir,
                                      const std::filesystem::path& folder,
                                      std::string_view computer_name,
                                      std::string_view role, bool must_read) {
  const db::SchemaUpgrade upgrade = db::UpgradeSchema(conn);
  if (!upgrade.missing.empty()) {
    const std::filesystem::path file = SchemaUpgradeSqlFile(app_dir);
    platform::files::WriteFileAtomically(
        file, db::UpgradeSql(upgrade.missing, conn.backend(), role),
        std::filesystem::perms::owner_read |
            std::filesystem::perms::owner_write |
            std::filesystem::perms::group_read);
    throw SchemaNotMadeError(upgrade.missing, file, upgrade.reason);
  }
  std::vector<std::string> notes;
  for (const std::string& table : upgrade.made) {
    notes.push_back("已建立表 " + table);
  }
  for (const std::string& failure : upgrade.index_failures) {
    // Only slower without it (the database's owner can make it).
    notes.push_back("索引未建立: " + failure);
  }
  RecordFirstStart(conn, kRequestRecordsStep);
  try {
    Append(notes, TakeInFolderRecord(conn, folder, computer_name));
  } catch (const platform::core::IoError& error) {
    if (must_read) throw;
    notes.push_back(UnreadableRecordText(error));
  }
  // Those taken in now, and those an earlier start left open (an earlier
  // build took them in).
  Append(notes, EndScanTradesOfSettledBills(conn));
  return notes;
}

}  // namespace

std::vector<std::string> StartDatabase(platform::db::Connection& conn,
                                       const std::filesystem::path& app_dir,
                                       std::string_view computer_name,
                                       std::string_view role) {
  return RunStartStep(conn, app_dir, app_dir, computer_name, role,
                      /*must_read=*/false);
}

std::vector<std::string> StartDatabaseForFolder(
    platform::db::Connection& conn, const std::filesystem::path& app_dir,
    const std::filesystem::path& folder, std::string_view computer_name,
    std::string_view role) {
  return RunStartStep(conn, app_dir, folder, computer_name, role,
                      /*must_read=*/true);
}

}  // namespace backoffice::common
