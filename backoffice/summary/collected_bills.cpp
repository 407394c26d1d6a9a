/*
 * Summarizes one bill without a UI. CollectHeadless reads the bill's ini settings, and Collect
 * then checks and writes the summary inside a single transaction, committing only at the end.
 * Collect opens a library connection, locks H_C_BillInfo, loads the system flags, and refuses on
 * unconfirmed estimates, line complaints, an unknown counter, a bill not open, table-set lines
 * without table-set money, a failed guid or a held bill. It then fills TCollectParams from the
 * bill and the ini and calls WriteCollection. Failures become the outcome message: a Refusal's
 * text as it stands, or the table's error prefix followed by the last prompt notice or the export
 * failure reason.
 */
#include "backoffice/summary/collected_bills.h"

#include <exception>
#include <optional>
#include <string_view>

#include "backoffice/common/data/bill_guid.h"
#include "backoffice/common/data/counter_info.h"
#include "backoffice/common/data/module_settings.h"
#include "backoffice/common/data/system_params.h"
#include "backoffice/common/host/error_text.h"
#include "backoffice/common/host/message_box.h"
#include "backoffice/common/host/run_log.h"
#include "backoffice/summary/collect_ini.h"
#include "backoffice/summary/collect_store.h"
#include "backoffice/summary/collect_totals.h"
#include "backoffice/summary/summary_params.h"
#include "platform/core/error.h"
#include "platform/db/connection.h"
#include "platform/db/transaction.h"
#include "platform/prompt/headless_prompts.h"

namespace backoffice::summary {

using platform::core::Refusal;
using platform::db::Connection;
using platform::money::Money;

namespace {

constexpr std::string_view kExportName = "CollectedBills";

// The local computer must be a registered counter. Its Computer_ID becomes the counter of the
// summary.
int CounterOf(Connection& conn, const std::string& computer) {
  const auto row = common::FindCounterComputer(conn, computer);
  if (!row) throw Refusal(common::UnknownCounterMessage(computer));
  return static_cast<int>(row->AsInt("Computer_ID"));
}

// Everything from the connection on, in one transaction: the checks that
// decide the totals see the bill as it is written.
void Collect(const HeadlessCollectCall& call, const CollectIni& ini,
             platform::prompt::Prompts& prompts) {
  Connection conn = common::OpenLibraryConnection(call.ConnStr);
  platform::db::Transaction tx(conn);
  // The exclusive lock holds until the transaction ends, so the checks below and the write see the
  // same bill.
  conn.LockTableExclusive("H_C_BillInfo");
  const common::SystemParams system =
      LoadSystemParams(conn, call.AppDir, prompts);
  const common::SystemFlags& flags = system.flags;

  // With SC22 on, any name UnconfirmedEstimateNames returns blocks the summary.
  if (flags.On("SC22")) {
    const std::string names = UnconfirmedEstimateNames(conn, call.BillID);
    if (!names.empty()) {
      throw Refusal("商品\"" + names + "\"未更改过数量,不能汇总结账.");
    }
  }
  const std::string complaints = LineComplaints(
      conn, call.BillID, flags.On("SC33"), CollectRoad::kHeadless);
  if (!complaints.empty()) throw Refusal(complaints);

  TCollectParams params;
  params.PrecisionMode = CollectPrecisionMode(conn);
  // The summary time comes from the database server's clock.
  params.CollectTime = conn.ServerClock();
  params.CounterID = CounterOf(conn, call.LocalComputer);

  const std::optional<CollectHeader> header = ReadOpenBill(conn, call.BillID);
  if (!header) throw Refusal("单据 " + call.BillID + " 未开台或者已结帐.");
  // A table-set money of 0 or less is no table-set money.
  const Money table_money =
      header->TableMealMoney > Money() ? header->TableMealMoney : Money();
  if (table_money.IsZero() && CountTableSetLines(conn, call.BillID) > 0) {
    throw Refusal(call.TableID +
                  " 有包桌/团体商品,但未设置包桌/团体金额,不能汇总.");
  }
  std::string new_guid;
  // The new guid is derived from the bill's current Bill_Guidcode. If that fails, the bill is
  // refused.
  if (!common::NewGuidString(header->Bill_Guidcode, new_guid)) {
    throw Refusal(std::string(kNoGuidMessage));
  }
  if (const auto held = HeldBillMessage(*header, CollectRoad::kHeadless)) {
    throw Refusal(*held);
  }

  params.BillID = call.BillID;
  params.TableText = call.TableID;
  // Any positive table-set money forces the group kind, whatever the ini's CollectType says.
  params.CollectType = table_money > Money()
                           ? CollectKind::kGroup
                           : static_cast<CollectKind>(ini.CollectType);
  params.AllDisCount = ini.AllDisCount;
  params.DiscountRate = ini.DisCountRate;
  params.ServiceRate = ini.ServiceRate;
  params.TableMealMoney = table_money;
  params.CardID = ini.CardID;
  params.GuestID = ini.GuestID;
  params.GuestName = ini.GuestName;
  params.IsVip = ini.UseVipPrice;
  params.CardType = ini.CardType;
  WriteCollection(conn, params, CollectSwitches::From(flags), *header,
                  new_guid);
  // Reached only when no check or write threw. Otherwise nothing is committed.
  tx.Commit();
}

}  // namespace

CollectOutcome CollectHeadless(const HeadlessCollectCall& call) {
  CollectOutcome outcome;
  // Prefix for failures other than refusals and a missing ini.
  const std::string failed = call.TableID + " 汇总发生错误,";
  std::string last_notice;
  // Each prompt line is both logged to the export log and kept as last_notice for the SilentAbort
  // case.
  platform::prompt::HeadlessPrompts prompts(
      [&call, &last_notice](std::string_view line) {
        last_notice = std::string(line);
        common::LogExportLine(call.AppDir, kExportName, call.BillID, line);
      });
  try {
    const auto ini = ReadCollectIni(CollectIniPath(call.AppDir), call.BillID);
    if (!ini) {
      // A missing or unreadable ini returns its reason, and ok is never set.
      outcome.Msg = ini.reason();
      return outcome;
    }
    Collect(call, ini.value(), prompts);
    outcome.ok = true;
    outcome.Msg = call.TableID + " 汇总完成!";
  } catch (const common::SilentAbort&) {
    // The settings could not be read; their notice says why.
    const std::string prefix = std::string(common::kErrorCaption) + ": ";
    // For example, a last notice of "<caption>: reason" gives "<table> 汇总发生错误,reason". A notice
    // without that prefix is appended whole.
    outcome.Msg = failed + (last_notice.starts_with(prefix)
                                ? last_notice.substr(prefix.size())
                                : last_notice);
  } catch (const Refusal& refusal) {
    // Refusal texts already name the problem, so they go out without the error prefix.
    outcome.Msg = refusal.what();
  } catch (const std::exception& error) {
    outcome.Msg = failed + common::ExportFailureReason(
                               error, call.AppDir, kExportName, call.BillID);
  }
  return outcome;
}

}  // namespace backoffice::summary
