#include "backend/commands/checkout_commands.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string_view>
#include <vector>

#include "backend/commands/bill_queries.h"
#include "backend/gate/gate_checks.h"
#include "backend/gate/handler_failure.h"
#include "backend/gate/request_identity.h"
#include "backend/service/run_list.h"
#include "backend/service/server_data.h"
#include "backend/service/switch_codes.h"
#include "backoffice/common/data/bill_state.h"
#include "backoffice/common/data/scan_trades.h"
#include "gate/request_key.h"
#include "platform/core/error.h"
#include "platform/db/connection.h"
#include "platform/db/transaction.h"
#include "platform/files/app_dir.h"
#include "platform/files/ini_file.h"
#include "platform/money/money_text.h"
#include "platform/text/cp936.h"

namespace backend {

namespace {

using gate::LineKind;
using platform::core::Refusal;
using platform::db::Connection;
using platform::db::Row;
using platform::money::FormatMoney;
using platform::money::Money;
using platform::text::GbkText;

GbkText G(std::string_view utf8) { return platform::text::ToGbk(utf8); }

// Right 0 of module "0304" totals a bill, of "0305" settles it.
constexpr std::string_view kCollectModule = "0304";
constexpr std::string_view kCollectModuleText = "汇总";
constexpr std::string_view kCheckoutModule = "0305";
constexpr std::string_view kCheckoutModuleText = "结账买单";

// The settlement of a handheld's payment (PayedBills mode 2).
constexpr int kHandheldPayMode = 2;

// The payment kinds a handheld's payment line may name (compared with case)
// and what PayBill.ini books them as.
struct PayKind {
  std::string_view kind;
  std::string_view paymode;
  std::string_view name;
};
constexpr PayKind kPayKinds[] = {
    {"WeiXin", "4", "pay_wx"},
    {"AliPay", "9", "pay_ali"},
    {"Cash", "0", "pay_cash"},
};

const PayKind* FindPayKind(std::string_view kind) {
  for (const PayKind& pay_kind : kPayKinds) {
    if (pay_kind.kind == kind) return &pay_kind;
  }
  return nullptr;
}

struct PaymentLine {
  std::string kind;
  Money amount;
  std::string order_id;  // a code payment's order id (oid); empty for cash
};

// The table's open bill (CurrentStatus 0 or 10) after the operator's right,
// on a connection that is closed again before the libraries open theirs.
std::optional<Row> ReadBill(const ServerData& data, const HandSetOperator& hand,
                            const std::string& table, std::string_view module,
                            std::string_view module_text) {
  Connection conn = OpenBackendConnection(data);
  CheckPrivilege(conn, hand.operator_id, module, 0, module_text);
  return conn.QueryFirst(
      "SELECT Bill_ID, CurrentStatus, PayingCounterID, IfBillChecked FROM "
      "H_C_BillInfo WHERE Table_ID = ? AND CurrentStatus IN (0, 10) ORDER BY "
      "Bill_ID",
      {table});
}

backoffice::common::BillHold HoldOf(const Row& bill) {
  backoffice::common::BillHold hold;
  hold.CurrentStatus = static_cast<int>(bill.AsInt("CurrentStatus"));
  hold.PayingCounterID = static_cast<int>(bill.AsInt("PayingCounterID"));
  return hold;
}

// Totals the bill through the summary library unless it is totalled
// already; throws Refusal "%s汇总失败,%s" when the library refuses. True
// when it totalled now.
bool CollectUnlessChecked(CheckoutServices& services, const Row& bill,
                          const std::string& table) {
  if (bill.AsBool("IfBillChecked")) return false;
  const std::string bill_id = bill.AsText("Bill_ID");
  WriteCollectIni(services.libraries.app_dir(), bill_id, table);
  const LibraryAnswer collected = services.libraries.CollectedBills(
      bill_id, table, services.handler.data.FConnString);
  if (!collected.ok) throw Refusal(table + "汇总失败," + collected.msg);
  return true;
}

// A hand-over file of the program folder ("OptFile\\Collect.ini"), found
// without regard to case as the libraries find it.
std::filesystem::path HandOverFile(const std::filesystem::path& app_dir,
                                   std::string_view name) {
  const auto path = platform::files::ResolvePath(app_dir, name);
  if (!path) throw platform::core::IoError(path.reason());
  return path.value();
}

// `mark` goes as trid into every payment row (Ticket_amount1), in the
// settlement's own transaction (SettlementMark).
void WritePayBillIni(const std::filesystem::path& app_dir,
                     const std::string& bill_id, const std::string& table,
                     Money amount, const std::string& mark,
                     const std::vector<PaymentLine>& payments) {
  // Read by the checkout library (and by others' callers) as GBK.
  platform::files::IniFile ini(HandOverFile(app_dir, "OptFile\\PayBill.ini"),
                               platform::text::FileEncoding::kGbk);
  for (const std::string& section : ini.ReadSections()) {
    ini.EraseSection(section);
  }
  const std::pair<std::string_view, std::string> pay_info[] = {
      {"id", ""},         {"Billid", bill_id},
      {"tableid", table}, {"Payway", ""},
      {"trid", mark},     {"mbextid", ""},
      {"mbaccid", ""},    {"mbcardno", ""},
      {"mblevel", "0"},   {"amt", FormatMoney(amount)},
      {"payamt", "0"},
  };
  for (const auto& [key, value] : pay_info) {
    ini.WriteString("PayInfo", key, value);
  }
  int number = 0;
  for (const PaymentLine& payment : payments) {
    const PayKind& kind = *FindPayKind(payment.kind);
    const std::string section = std::to_string(++number);
    ini.WriteString("PayWay", section, kind.paymode);
    ini.WriteString(section, "paymode", kind.paymode);
    ini.WriteString(section, "name", kind.name);
    ini.WriteString(section, "moneys", FormatMoney(payment.amount));
  }
}

std::string Desk(const gate::GateRequest& request) {
  return request.Read(2, LineKind::kHead).ReadText("desk");
}

// What the answer says of a ticket the library did not print as it should:
// nothing when it printed; "<ticket>已打印," and the library's message when
// only its QR code failed ("打印二维码错误,%s."); else "<ticket>未打印," and
// the message (the printer that did not answer, no copies for the table ...).
std::string TicketNote(std::string_view ticket, const LibraryAnswer& printed) {
  if (printed.ok && printed.msg.empty()) return "";
  const std::string why =
      printed.msg.empty() ? std::string("原因不明.") : printed.msg;
  const bool only_the_code = printed.ok && why.rfind("打印二维码错误", 0) == 0;
  return std::string(ticket) + (only_the_code ? "已打印," : "未打印,") + why;
}

// A ticket's note goes to the run list (and with it the service's log) too.
void LogTicketNote(CheckoutServices& services, const HandSetOperator& hand,
                   const std::string& table, const std::string& note) {
  if (note.empty()) return;
  services.handler.run_list.AddRunInfo(hand.hand_set.text, table + " " + note);
}

// The handset check and, with `logged_on`, the logged-on check; the refusal
// as the answer, else nullopt.
std::optional<HandSetOperator> CheckedHandSet(CheckoutServices& services,
                                              const GateCall& call,
                                              const gate::GateRequest& request,
                                              GateLines& lines,
                                              bool logged_on = true) {
  try {
    return logged_on ? CheckHandSetOperator(request, services.handler.hand_sets)
                     : CheckHandSet(request, services.handler.hand_sets);
  } catch (const Refusal& refusal) {
    lines = {call.header, G(refusal.what())};
    return std::nullopt;
  }
}

// What a handheld's settlement writes as trid into its payment rows
// (Ticket_amount1): its identity, which its record names the bill of. A
// settlement without one that carries a key of the build before the
// identities (an older gateway's "P..." key) is marked as that build marked
// it: the handset's text and the key. Empty without either.
std::string SettlementMark(const std::optional<RequestIdentity>& identity,
                           const HandSetOfRequest& hand_set,
                           const std::string& key) {
  if (!identity) return key.empty() ? "" : hand_set.text + " " + key;
  return std::to_string(identity->hand_set) + " " + identity->day + " " +
         identity->number;
}

constexpr std::string_view kSettledText = "结账成功！";

// The record of a settlement is written before the library is called, with
// its bill and in the state "settling" (its intent: BookedRequest::settling),
// and gets its answer once the library settled, or goes when the bill was
// not settled: a settlement whose answer the back-end did not live to write
// is told by its bill's payments, which carry its mark. One statement for
// each step, each in its own transaction.

// The intent of the settlement of `identity` on `bill_id`: a new record, or,
// with `again`, the intent that stands for that bill since a sending before
// that did not settle it. Throws DbError, also when a sending of it at once
// wrote its intent first, or ended it meanwhile.
void BeginSettling(Connection& conn, const RequestIdentity& identity,
                   const std::string& content, const std::string& bill_id,
                   bool again, platform::db::DateTime now) {
  if (!again) {
    RecordBookedRequest(conn, identity,
                        {"ZFJZ", content, bill_id, {}, identity.day, true},
                        now);
    return;
  }
  if (conn.Execute("UPDATE H_C_HandSetRequest SET Settling = 1, BookTime = ? "
                   "WHERE HandSetID = ? AND OrderDay = ? AND OrderNumber = ? "
                   "AND Bill_ID = ? AND COALESCE(Answer, '') = ''",
                   {now, identity.hand_set, identity.day, identity.number,
                    bill_id}) != 1) {
    throw platform::db::DbError("the settlement's record of bill " + bill_id +
                                " changed meanwhile");
  }
}

// The settlement of `identity` is booked: its record gets its answer.
// Throws DbError.
void SettledNow(Connection& conn, const RequestIdentity& identity) {
  if (conn.Execute("UPDATE H_C_HandSetRequest SET Answer = ?, Settling = 0 "
                   "WHERE HandSetID = ? AND OrderDay = ? AND OrderNumber = ?",
                   {std::string(kSettledText), identity.hand_set, identity.day,
                    identity.number}) != 1) {
    throw platform::db::DbError("the settlement's record is gone");
  }
}

// The settlement of `identity` did not settle `bill_id`: its intent goes,
// unless the bill is settled all the same (the library's commit went
// through and only its word was lost). Throws DbError.
void NotSettled(Connection& conn, const RequestIdentity& identity,
                const std::string& bill_id) {
  conn.Execute(
      "DELETE FROM H_C_HandSetRequest WHERE HandSetID = ? AND OrderDay = ? "
      "AND OrderNumber = ? AND COALESCE(Answer, '') = '' AND NOT EXISTS "
      "(SELECT 1 FROM H_C_BillInfo WHERE Bill_ID = ? AND CurrentStatus = 1)",
      {identity.hand_set, identity.day, identity.number, bill_id});
}

// The payments of the settled bill `bill_id` that carry `mark`, in the order
// booked; none when the bill is not settled.
std::vector<Row> MarkedPayments(Connection& conn, const std::string& bill_id,
                                const std::string& mark) {
  return conn.Query(
      "SELECT p.Bill_ID, p.PayMode, p.PayAmount FROM H_C_BillPayment p JOIN "
      "H_C_BillInfo b ON b.Bill_ID = p.Bill_ID WHERE p.Bill_ID = ? AND "
      "p.Ticket_amount1 = ? AND b.CurrentStatus = 1 ORDER BY p.IndexID",
      {bill_id, mark});
}

// Whether `paid` holds exactly the payments a request asks.
bool PaysAsAsked(const std::vector<Row>& paid,
                 const std::vector<PaymentLine>& payments) {
  std::vector<std::pair<std::string, Money>> asked;
  std::vector<std::pair<std::string, Money>> booked;
  for (const PaymentLine& payment : payments) {
    const PayKind* kind = FindPayKind(payment.kind);
    asked.emplace_back(kind ? std::string(kind->paymode) : payment.kind,
                       payment.amount);
  }
  for (const Row& row : paid) {
    booked.emplace_back(std::to_string(row.AsInt("PayMode")),
                        row.AsMoney("PayAmount"));
  }
  std::sort(asked.begin(), asked.end());
  std::sort(booked.begin(), booked.end());
  return asked == booked;
}

// A settlement of the builds before this one's records: the settled bills of
// `table` whose payments carry one of `marks`, paid on `days`; the first.
// Those builds wrote no intent (3e074e6 its colon mark "1 17:00:08", later
// ones their mark before their record).
std::optional<Row> EarlierSettledBill(
    Connection& conn, const std::string& table,
    const std::vector<std::string>& marks,
    std::pair<platform::db::DateTime, platform::db::DateTime> days) {
  for (const std::string& mark : marks) {
    std::optional<Row> bill = conn.QueryFirst(
        "SELECT p.Bill_ID FROM H_C_BillPayment p JOIN H_C_BillInfo b ON "
        "b.Bill_ID = p.Bill_ID WHERE b.Table_ID = ? AND b.MakeBillTime >= ? "
        "AND p.Ticket_amount1 = ? "
        "AND b.CurrentStatus = 1 AND p.PayTime >= ? AND p.PayTime < ? ORDER "
        "BY p.Bill_ID",
        {table, days.first - kBillOpenDays, mark, days.first, days.second});
    if (bill) return bill;
  }
  return std::nullopt;
}

// What became of a settlement before this sending of it.
struct SettlementBefore {
  std::optional<BookedRequest> booked;  // settled (or another request's)
  std::string intended_bill;  // an intent whose bill is not settled by it
};

// The marks an earlier build wrote into the payments of the settlement of
// `identity`: this build's, and that build's by the terminal's text as the
// gateway wrote it ("1", or padded "001").
std::vector<std::string> EarlierMarks(const RequestIdentity& identity,
                                      const HandSetOfRequest& hand_set) {
  std::vector<std::string> marks = {SettlementMark(identity, hand_set, "")};
  for (const HandSetOfRequest& named :
       {hand_set, HandSetOfRequest{std::to_string(identity.hand_set),
                                   identity.hand_set}}) {
    const auto old_mark = PreviousBuildSettlementMark(named, identity);
    if (old_mark &&
        std::find(marks.begin(), marks.end(), *old_mark) == marks.end()) {
      marks.push_back(*old_mark);
    }
  }
  return marks;
}

// The settlement of `identity` before: its record with its answer; its
// intent, whose bill is settled by it (the record gets its answer now) or
// not (then only that bill may be settled); or what an earlier build left
// (looked for while its rows matter, `records_since`). A day not known is
// the day found. Throws DbError.
SettlementBefore SettlementOf(
    Connection& conn, RequestIdentity& identity,
    const HandSetOfRequest& hand_set, const std::string& table,
    const std::vector<PaymentLine>& payments, const std::string& content,
    const std::optional<platform::db::DateTime>& records_since,
    platform::db::DateTime now) {
  SettlementBefore before;
  std::optional<BookedRequest> booked = FindBookedRequest(conn, identity);
  if (booked && !identity.DayKnown()) identity.day = booked->day;
  if (booked && !booked->settling) {
    before.booked = std::move(booked);
    return before;
  }
  if (booked) {
    // Another request's intent under this identity: refused as such.
    if (booked->content != content) {
      before.booked = std::move(booked);
      return before;
    }
    const std::vector<Row> paid = MarkedPayments(
        conn, booked->bill_id, SettlementMark(identity, hand_set, ""));
    if (paid.empty()) {
      before.intended_bill = booked->bill_id;
      return before;
    }
    booked->answer = {std::string(kSettledText)};
    booked->settling = false;
    SettledNow(conn, identity);
    before.booked = std::move(booked);
    return before;
  }
  if (!EarlierBuildRowsMatter(records_since, now)) return before;
  std::optional<Row> bill;
  std::vector<std::string> marks;
  for (const RequestIdentity& day : DaysToLookAt(identity, now)) {
    marks = EarlierMarks(day, hand_set);
    bill = EarlierSettledBill(conn, table, marks, BookingDays(day));
    if (bill) {
      identity.day = day.day;
      break;
    }
  }
  if (!bill) return before;
  const std::string bill_id = bill->AsText("Bill_ID");
  std::vector<Row> paid;
  for (const std::string& one : marks) {
    paid = MarkedPayments(conn, bill_id, one);
    if (!paid.empty()) break;
  }
  BookedRequest settled{"ZFJZ",
                        PaysAsAsked(paid, payments) ? content : std::string(),
                        bill_id,
                        {std::string(kSettledText)},
                        identity.day};
  if (!settled.content.empty()) {
    platform::db::Transaction tx(conn);
    RecordBookedRequest(conn, identity, settled, now);
    tx.Commit();
  }
  before.booked = std::move(settled);
  return before;
}

// A settlement without an identity that carries an older gateway's key:
// the settled bill of `table` paid in the last two days under its `mark`
// with exactly `payments`, as the build before the identities knew it.
bool SettledWithoutIdentity(Connection& conn, const std::string& table,
                            const std::string& mark,
                            const std::vector<PaymentLine>& payments,
                            platform::db::DateTime now) {
  if (mark.empty() || payments.empty()) return false;
  const platform::db::DateTime since = platform::db::DateTime(
      std::chrono::floor<std::chrono::days>(now) - std::chrono::days(1));
  const std::optional<Row> bill = EarlierSettledBill(
      conn, table, {mark}, {since, now + std::chrono::days(1)});
  return bill &&
         PaysAsAsked(MarkedPayments(conn, bill->AsText("Bill_ID"), mark),
                     payments);
}

// Writes the intent of the settlement of `identity` on `bill_id`
// (BeginSettling). Throws DbError.
void WriteIntent(const ServerData& data, const RequestIdentity& identity,
                 const std::string& content, const std::string& bill_id,
                 bool again, platform::db::DateTime now) {
  Connection conn = OpenBackendConnection(data);
  BeginSettling(conn, identity, content, bill_id, again, now);
}

// Gives the settlement of `identity` its answer once settled, or takes its
// intent back when its bill was not settled. Never throws: a failure is a
// line of the run list, and an intent left stands for its bill only, whose
// payments tell whether it was settled.
void EndIntent(CheckoutServices& services, const HandSetOperator& hand,
               const RequestIdentity& identity, const std::string& bill_id,
               bool settled) {
  try {
    Connection conn = OpenBackendConnection(services.handler.data);
    if (settled) {
      SettledNow(conn, identity);
    } else {
      NotSettled(conn, identity, bill_id);
    }
  } catch (const std::exception& error) {
    services.handler.run_list.AddRunInfo(
        hand.hand_set.text, "结账 单号 " + identity.number + " (账单 " +
                                bill_id + ") " +
                                (settled ? "已结账,其记录未能写入结账结果: "
                                         : "未结账,其结账记录未能撤销: ") +
                                error.what());
  }
}

// Claims the code payments of `payments` for `bill_id` (H_C_CodePayUse)
// before the library books the settlement, and returns the order ids it
// claimed now. A payment another bill's settlement used, or that a
// counter's scan booked (H_C_ScanTrade), is refused: the gateway answers a
// code it charged once as paid, also for the next guests of a table with
// the same amount. Throws Refusal, DbError.
std::vector<std::string> ClaimCodePayments(
    const ServerData& data, const std::string& table,
    const std::string& bill_id, const std::vector<PaymentLine>& payments) {
  std::vector<std::string> claimed;
  std::vector<std::string> named;
  Connection conn = OpenBackendConnection(data);
  platform::db::Transaction tx(conn);
  // Two settlements claiming at once: one waits for the other's claims.
  conn.LockTableExclusive("H_C_CodePayUse");
  for (const PaymentLine& payment : payments) {
    // Only a code payment names a charge (cash may carry any text).
    if (payment.order_id.empty() ||
        (payment.kind != "WeiXin" && payment.kind != "AliPay")) {
      continue;
    }
    if (std::find(named.begin(), named.end(), payment.order_id) !=
        named.end()) {
      throw Refusal(table + "结账失败,付款 " + payment.order_id +
                    " 在本次结账中出现两次.");
    }
    named.push_back(payment.order_id);
    const std::optional<Row> used =
        conn.QueryFirst("SELECT Bill_ID FROM H_C_CodePayUse WHERE OrderID = ?",
                        {payment.order_id});
    if (used && used->AsText("Bill_ID") == bill_id) continue;
    // Another bill's settlement, or a counter's scan booked under the same
    // platform trade (its payid) on this bill or another: the guest's money
    // counts once.
    const std::optional<std::string> holder =
        used ? used->AsText("Bill_ID")
             : backoffice::common::BookedScanTradeBill(conn, payment.order_id);
    if (holder) {
      throw Refusal(table + "结账失败,付款 " + payment.order_id +
                    " 已用于账单 " + *holder + ",请顾客重新付款.");
    }
    conn.Execute(
        "INSERT INTO H_C_CodePayUse (OrderID, Bill_ID, UseTime) VALUES "
        "(?, ?, ?)",
        {payment.order_id, bill_id, conn.ServerClock()});
    claimed.push_back(payment.order_id);
  }
  tx.Commit();
  return claimed;
}

// Gives back the claims `claimed` for `bill_id` of a settlement that failed,
// unless the bill was settled all the same (the library's commit went
// through and only its word was lost). Never throws: a claim left stands
// only for the bill it names.
void ReleaseCodePayments(const ServerData& data, const std::string& bill_id,
                         const std::vector<std::string>& claimed) {
  if (claimed.empty()) return;
  try {
    Connection conn = OpenBackendConnection(data);
    platform::db::Transaction tx(conn);
    for (const std::string& order_id : claimed) {
      conn.Execute(
          "DELETE FROM H_C_CodePayUse WHERE OrderID = ? AND Bill_ID = ? AND "
          "NOT EXISTS (SELECT 1 FROM H_C_BillInfo WHERE Bill_ID = ? AND "
          "CurrentStatus = 1)",
          {order_id, bill_id, bill_id});
    }
    tx.Commit();
  } catch (const std::exception&) {
  }
}

// A scan at a counter whose outcome is not known holds the bill: the guest
// may have paid it already. Throws Refusal with the hold's reason.
void RefuseWhileScanTradeOpen(const ServerData& data, const std::string& table,
                              const std::string& bill_id) {
  Connection conn = OpenBackendConnection(data);
  if (const auto trade = backoffice::common::FindOpenScanTrade(conn, bill_id)) {
    throw Refusal(table + "结账失败," +
                  backoffice::common::ScanTradeHoldText(*trade));
  }
}

}  // namespace

void WriteCollectIni(const std::filesystem::path& app_dir,
                     const std::string& bill_id, const std::string& table) {
  // Read by the summary library as GBK.
  platform::files::IniFile ini(HandOverFile(app_dir, "OptFile\\Collect.ini"),
                               platform::text::FileEncoding::kGbk);
  const std::pair<std::string_view, std::string_view> keys[] = {
      {"billid", bill_id},     {"tableid", table},   {"CardID", ""},
      {"GuestID", ""},         {"GuestName", ""},    {"UseVipPrice", "0"},
      {"CardType", "0"},       {"CollectType", "0"}, {"AllDisCount", "0"},
      {"DisCountRate", "100"}, {"ServiceRate", "0"},
  };
  for (const auto& [key, value] : keys) {
    ini.WriteString("Collection", key, value);
  }
}

void DoPrintCheckoutBill(CheckoutServices& services, const GateCall& call,
                         GateLines& lines) {
  const gate::GateRequest request = ReadGateRequest(lines);
  const auto hand = CheckedHandSet(services, call, request, lines);
  if (!hand) return;
  const std::string table = Desk(request);
  try {
    const ServerData& data = services.handler.data;
    const std::optional<Row> bill =
        ReadBill(data, *hand, table, kCollectModule, kCollectModuleText);
    // A bill a counter is settling may still get its pre-bill.
    if (!bill) throw Refusal(table + " 未开台,请开台后操作.");
    CollectUnlessChecked(services, *bill, table);
    const LibraryAnswer printed = services.libraries.PrintCollectBills(
        bill->AsText("Bill_ID"), data.FConnString, kPadPrintTag);
    LogTicketNote(services, *hand, table, TicketNote("结账单", printed));
    // A ticket that printed without its pay code still says so.
    lines = {call.header, G(printed.ok ? "打结账单成功！" + printed.msg
                                       : "打结账单错误," + printed.msg + "！")};
  } catch (const Refusal& refusal) {
    lines = {call.header, G(refusal.what())};
  } catch (const std::exception& error) {
    lines = {call.header,
             G(table + "," +
               FailureReason(error, services.handler.run_list,
                             hand->hand_set.text, table + " 打结账单失败"))};
  }
}

void DoSummarizeBill(CheckoutServices& services, const GateCall& call,
                     GateLines& lines) {
  const gate::GateRequest request = ReadGateRequest(lines);
  const auto hand = CheckedHandSet(services, call, request, lines);
  if (!hand) return;
  const std::string table = Desk(request);
  try {
    const std::optional<Row> bill =
        ReadBill(services.handler.data, *hand, table, kCollectModule,
                 kCollectModuleText);
    if (!bill) throw Refusal(table + " 未开台,请开台后操作.");
    const backoffice::common::BillHold hold = HoldOf(*bill);
    if (hold.held_by_handheld()) {
      throw Refusal(table + " 由手机请求账单中,请确认解锁后操作.");
    }
    if (hold.paying()) {
      throw Refusal("桌台 " + table + " 正被 " +
                    std::to_string(hold.PayingCounterID) +
                    "号款台结帐,不能操作.");
    }
    CollectUnlessChecked(services, *bill, table);
  } catch (const Refusal& refusal) {
    lines = {call.header, G(refusal.what())};
    return;
  } catch (const std::exception& error) {
    lines = {call.header,
             G(table + "," +
               FailureReason(error, services.handler.run_list,
                             hand->hand_set.text, table + " 汇总失败"))};
    return;
  }
  lines = QueryBillAnswer(services.handler, call, request);
}

void DoCheckoutPay(CheckoutServices& services, const GateCall& call,
                   GateLines& lines) {
  const gate::GateRequest request = ReadGateRequest(lines);
  const gate::GateLineReader head = request.Read(2, LineKind::kHead);
  const std::string key = head.ReadText("order_key");
  const auto hand = CheckedHandSet(services, call, request, lines,
                                   !gate::ParseRequestKey(key));
  if (!hand) return;
  const std::string table = head.ReadText("desk");
  // The amount the handheld showed, at the gateway's columns.
  const Money amount = head.ReadMoney("amount").value_or(Money());
  std::vector<PaymentLine> payments;
  for (std::size_t number = 3; number <= request.lines().size(); ++number) {
    const gate::GateLineReader line = request.Read(number, LineKind::kPayment);
    payments.push_back({line.ReadText("pay_kind"),
                        line.ReadMoney("amount").value_or(Money()),
                        line.ReadText("order_id")});
  }
  const std::string content = ContentOf(request);
  const std::string earlier_content = EarlierContentOf(request);
  try {
    const ServerData& data = services.handler.data;
    // A settlement booked before under its identity is answered as it was,
    // whatever became of the login, the table or its bills since; it is
    // never settled twice, and a settlement whose intent names a bill
    // settles that bill or none. Anything else settles the table's open bill
    // or is refused.
    std::optional<RequestIdentity> identity;
    SettlementBefore before;
    platform::db::DateTime now;
    {
      Connection conn = OpenBackendConnection(data);
      now = conn.ServerClock();
      identity = IdentityOf(hand->hand_set, key, DayOf(now));
      if (identity) {
        before = SettlementOf(conn, *identity, hand->hand_set, table, payments,
                              content, data.records_since, now);
        if (before.booked) {
          lines = AnswerOfBooked(call.header, *identity, *before.booked,
                                 content, earlier_content);
          return;
        }
        // Sent before on a day not known, and nothing found under the
        // number: it is not settled again.
        if (!identity->DayKnown()) throw Refusal(DayUnknownText(*identity));
      } else if (SettledWithoutIdentity(
                     conn, table, SettlementMark(identity, hand->hand_set, key),
                     payments, now)) {
        lines = {call.header, G(kSettledText)};
        return;
      }
    }
    if (hand->operator_id.empty()) throw Refusal(std::string(kLogInAgainText));
    const std::optional<Row> bill =
        ReadBill(data, *hand, table, kCheckoutModule, kCheckoutModuleText);
    if (!bill) throw Refusal(table + " 未开台或被其他设备结账,请开台后操作.");
    if (HoldOf(*bill).paying()) {
      throw Refusal(table + "账单提交失败,其他款台或设备正在结账本单据.");
    }
    // A kind that cannot be booked refuses before anything is totalled or
    // handed over.
    for (const PaymentLine& payment : payments) {
      if (FindPayKind(payment.kind) == nullptr) {
        throw Refusal(table + "结账失败,未定义的结账方式!");
      }
    }
    const std::string bill_id = bill->AsText("Bill_ID");
    if (!before.intended_bill.empty() && before.intended_bill != bill_id) {
      throw Refusal(table + "结账失败,本次结账原为账单 " +
                    before.intended_bill + ",该账单已不在结账中,未执行.");
    }
    RefuseWhileScanTradeOpen(data, table, bill_id);
    const std::vector<std::string> claimed =
        ClaimCodePayments(data, table, bill_id, payments);
    // The tickets' notes: a ticket that did not print leaves the settlement
    // as it is, and the answer says which one and why.
    std::string notes;
    LibraryAnswer settled;
    if (identity) {
      try {
        WriteIntent(data, *identity, content, bill_id,
                    !before.intended_bill.empty(), now);
      } catch (...) {
        ReleaseCodePayments(data, bill_id, claimed);
        throw;
      }
    }
    try {
      if (CollectUnlessChecked(services, *bill, table) &&
          data.On(kPreBillAfterTotal)) {
        // The pre-bill after a fresh total.
        notes +=
            TicketNote("结账单", services.libraries.PrintCollectBills(
                                     bill_id, data.FConnString, kPadPrintTag));
      }
      WritePayBillIni(services.libraries.app_dir(), bill_id, table, amount,
                      SettlementMark(identity, hand->hand_set, key), payments);
      settled = services.libraries.PayedBills(kHandheldPayMode, bill_id, table,
                                              data.FConnString);
    } catch (...) {
      ReleaseCodePayments(data, bill_id, claimed);
      if (identity) EndIntent(services, *hand, *identity, bill_id, false);
      throw;
    }
    if (!settled.ok) {
      ReleaseCodePayments(data, bill_id, claimed);
      if (identity) EndIntent(services, *hand, *identity, bill_id, false);
      throw Refusal(table + "桌台结账失败," + settled.msg);
    }
    // The settlement is booked: its record gets its answer. One that cannot
    // be written leaves the answer as it is: the intent and the bill's
    // payments tell the settlement to a sending of it again.
    const std::string booked(kSettledText);
    if (identity) EndIntent(services, *hand, *identity, bill_id, true);
    if (data.On(kReceiptAfterSettling)) {
      LibraryAnswer receipt;
      try {
        receipt = services.libraries.PrintPayBills(bill_id, data.FConnString,
                                                   kPadPrintTag);
      } catch (const std::exception& error) {
        receipt = {false,
                   FailureReason(error, services.handler.run_list,
                                 hand->hand_set.text, table + " 存档单未打印")};
      }
      notes += TicketNote("存档单", receipt);
    }
    LogTicketNote(services, *hand, table, notes);
    lines = {call.header, G(booked + notes)};
  } catch (const Refusal& refusal) {
    lines = {call.header, G(refusal.what())};
  } catch (const std::exception& error) {
    const std::string failed = table + "结账失败";
    lines = {call.header, G(failed + "," +
                            FailureReason(error, services.handler.run_list,
                                          hand->hand_set.text, failed))};
  }
}

void RegisterCheckoutCommands(GateCommandTable& table,
                              CheckoutServices& services) {
  table.Register("DJZD", [&services](const GateCall& call, GateLines& lines) {
    DoPrintCheckoutBill(services, call, lines);
  });
  table.Register("ZDYJ", [&services](const GateCall& call, GateLines& lines) {
    DoSummarizeBill(services, call, lines);
  });
  table.Register("ZFJZ", [&services](const GateCall& call, GateLines& lines) {
    DoCheckoutPay(services, call, lines);
  });
}

}  // namespace backend
