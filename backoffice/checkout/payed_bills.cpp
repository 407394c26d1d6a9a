#include "backoffice/checkout/payed_bills.h"

#include <optional>
#include <vector>

#include "backoffice/checkout/bill_payment.h"
#include "backoffice/checkout/daily_serial.h"
#include "backoffice/checkout/dish_split.h"
#include "backoffice/checkout/pay_bill_ini.h"
#include "backoffice/checkout/settlement.h"
#include "backoffice/checkout/settlement_internal.h"
#include "backoffice/common/data/bill_state.h"
#include "backoffice/common/data/counter_info.h"
#include "backoffice/common/data/module_settings.h"
#include "backoffice/common/data/scan_trades.h"
#include "backoffice/common/data/server_clock.h"
#include "backoffice/common/data/system_params.h"
#include "backoffice/common/host/error_text.h"
#include "backoffice/common/host/run_log.h"
#include "platform/core/error.h"
#include "platform/db/connection.h"
#include "platform/db/db_error.h"
#include "platform/db/transaction.h"
#include "platform/money/money_text.h"
#include "platform/text/trim.h"

namespace backoffice::checkout {

using platform::core::Refusal;
using platform::db::Connection;
using platform::db::DateTime;
using platform::db::Row;
using platform::money::Money;

namespace {

constexpr std::string_view kHandheldWaiter = "998";
constexpr int kMemberPlatformMode = 12;
constexpr int kOnlineMemberMode = 31;

std::string ChangedMessage(std::string_view bill_id) {
  return "账单 " + std::string(bill_id) + " 已改变,请重新汇总后结账.";
}

// A totalled bill whose amount due is not what the payer saw.
std::string AmountMessage(std::string_view bill_id, Money due, Money seen) {
  return "账单 " + std::string(bill_id) + " 应收 " +
         platform::money::FormatMoney2(due) + ",与结账金额 " +
         platform::money::FormatMoney2(seen) + " 不符,请核对后结账.";
}

// This computer's counter, or the one that prints the table's bills.
int SettlingCounter(Connection& conn, const HeadlessCall& call) {
  const auto own = common::FindCounterComputer(conn, call.LocalComputer);
  if (!own) throw Refusal(common::UnknownCounterMessage(call.LocalComputer));
  int counter = static_cast<int>(own->AsInt("Computer_ID"));
  const auto table = conn.QueryFirst(
      "SELECT HsPrtBillComputer FROM H_B_Table WHERE Table_ID = ?",
      {call.TableID});
  if (table) {
    const std::string printing(
        platform::text::TrimSpaces(table->AsText("HsPrtBillComputer")));
    if (!printing.empty()) {
      const auto other = common::FindCounterComputer(conn, printing);
      if (other) counter = static_cast<int>(other->AsInt("Computer_ID"));
    }
  }
  return counter;
}

// Every line needs a quantity (and, with SC33, a price) above 0.
void CheckLines(Connection& conn, std::string_view bill_id, bool SC33) {
  std::string complaints;
  const auto complain = [&complaints](const std::string& name,
                                      std::string_view what) {
    if (complaints.empty()) {
      complaints = name + " " + std::string(what) + " ";
    } else {
      complaints += ",\r" + name + std::string(what);
    }
  };
  for (const Row& row :
       conn.Query("SELECT Dish_Name, Dish_Amount, Dish_Price FROM "
                  "H_C_BillDetail WHERE Bill_ID = ? ORDER BY ID",
                  {bill_id})) {
    const std::string name = row.AsText("Dish_Name");
    if (row.AsMoney("Dish_Amount") <= Money()) complain(name, "数量 <= 0");
    if (SC33 && row.AsMoney("Dish_Price") <= Money()) {
      complain(name, "单价 <= 0");
    }
  }
  if (!complaints.empty()) throw Refusal(complaints);
}

// A prepayment (YF = 1) or a line of the file, as the sums see it.
struct Payment {
  int mode = 0;
  Money amount;
};

// The member platform's points record of a member bill.
bool WritePointsRecord(Connection& conn, const HeadlessCall& call,
                       const Row& bill, int counter, DateTime now,
                       const std::vector<DishLine>& lines, Money points_base) {
  const auto vip = conn.QueryFirst("SELECT * FROM H_S_VipInf WHERE ID = 1");
  const std::int64_t jffs = vip ? vip->AsInt("jffs") : 0;
  const std::int64_t jfbz = vip ? vip->AsInt("jfbz") : 0;
  Money consumption = points_base;
  if (jffs == 1) {
    Money full_price;
    for (const DishLine& line : lines) {
      if (line.Dish_Price == line.Dish_OriginalPrice) {
        full_price += line.Dish_SubTotal;
      }
    }
    consumption = full_price.TruncatedTo(0);
  }
  if (consumption < Money::FromYuan(jfbz)) return false;
  const DateTime day = std::chrono::floor<std::chrono::days>(now);
  conn.Execute(
      "INSERT INTO H_S_WshJfRecord (jflx, optDate, billid, cardID, uid, "
      "wshXfje, payComputerID, tryNums, state) VALUES (0, ?, ?, ?, ?, ?, ?, "
      "0, -1)",
      {day, call.BillID, bill.AsText("DstCard_ID"), bill.AsText("Guest_ID"),
       consumption, counter});
  return true;
}

constexpr std::string_view kExportName = "PayedBills";

// The bill to settle: open, held by the handhelds or accepted, and held by
// no other counter. Throws Refusal.
Row LoadUnsettledBill(Connection& conn, const HeadlessCall& call) {
  const auto bill = conn.QueryFirst(
      "SELECT * FROM H_C_BillInfo WHERE Bill_ID = ? AND CurrentStatus IN "
      "(0, 10, 11)",
      {call.BillID});
  if (!bill) {
    throw Refusal("单据 " + call.BillID + " 未开台或者已结帐.");
  }
  const int status = static_cast<int>(bill->AsInt("CurrentStatus"));
  const int holder = static_cast<int>(bill->AsInt("PayingCounterID"));
  if (status == static_cast<int>(common::BillStatus::kPaying) &&
      holder != common::kHandheldRequestCounter) {
    throw Refusal(bill->AsText("Table_ID") + " 正被 " + std::to_string(holder) +
                  "号款台 结帐,不能操作.");
  }
  return *bill;
}

internal::SeenBill SeenBillOf(const Row& bill) {
  internal::SeenBill seen;
  seen.CurrentStatus = static_cast<int>(bill.AsInt("CurrentStatus"));
  seen.PayingCounterID = static_cast<int>(bill.AsInt("PayingCounterID"));
  seen.Bill_Guidcode = bill.AsText("Bill_Guidcode");
  return seen;
}

// Prices set by hand become the lines' original prices.
void KeepHandSetPrices(Connection& conn, const HeadlessCall& call) {
  conn.Execute(
      "UPDATE H_C_BillDetail SET Dish_OriginalPrice = Dish_Price WHERE "
      "Bill_ID = ? AND Dish_ModifyedDishPrice = 1",
      {call.BillID});
}

// The settlement's payments: the prepayments and the lines of the file.
struct HeadlessPayments {
  std::vector<Payment> all;
  Money actual_pay;              // the bill's ActualPay, what the payer saw
  bool member_platform = false;  // a line pays through the member platform
};

// The prepayments, what the payer saw and what the file pays: a bill not yet
// accepted must be totalled, match the file and be paid neither short nor
// over (to the fen, as the payer saw it); an accepted bill settles with what
// the file pays. Throws Refusal.
HeadlessPayments CheckPayments(Connection& conn, const HeadlessCall& call,
                               const PayBillFile& file, const Row& bill,
                               const internal::SeenBill& seen) {
  HeadlessPayments payments;
  Money prepaid;
  for (const Row& row : conn.Query(
           "SELECT PayMode, PayAmount FROM H_C_BillPayment WHERE Bill_ID = ? "
           "AND YF = 1",
           {call.BillID})) {
    payments.all.push_back(
        {static_cast<int>(row.AsInt("PayMode")), row.AsMoney("PayAmount")});
    prepaid += payments.all.back().amount;
  }
  payments.actual_pay = bill.AsMoney("ActualPay");
  const bool accepted = seen.CurrentStatus ==
                        static_cast<int>(common::BillStatus::kHeadlessAccepted);
  if (!accepted) {
    if (!bill.AsBool("IfBillChecked") || !file.amt) {
      throw Refusal(ChangedMessage(call.BillID));
    }
    if (platform::money::FormatMoney2(payments.actual_pay) !=
        platform::money::FormatMoney2(*file.amt + prepaid)) {
      throw Refusal(
          AmountMessage(call.BillID, payments.actual_pay - prepaid, *file.amt));
    }
  }
  Money paid = prepaid;
  for (const PayBillLine& line : file.lines) {
    payments.all.push_back({line.paymode, line.moneys});
    paid += line.moneys;
    payments.member_platform =
        payments.member_platform || line.paymode == kMemberPlatformMode;
    if (line.paymode == kOnlineMemberMode && !file.mbcardname.empty() &&
        !file.pay_mc_ye) {
      throw Refusal("付款金额不符.");  // the balance is no number
    }
  }
  if (!accepted && paid.RoundedTo(2) != payments.actual_pay.RoundedTo(2)) {
    throw Refusal("付款金额不符.");
  }
  return payments;
}

// What of the payments is not turnover, and what earns points.
struct PaymentSums {
  Money non_income;
  Money points_base;
};

PaymentSums SumPayments(const std::vector<Payment>& payments,
                        const std::vector<PayWay>& pay_ways) {
  PaymentSums sums;
  for (const Payment& payment : payments) {
    const PayWay* way = internal::FindPayWay(pay_ways, payment.mode);
    if (way != nullptr && way->AddToActualpay == 0) {
      sums.non_income += payment.amount;
    }
    if (way != nullptr && payment.mode != kMemberPlatformMode &&
        way->JoinCumulationPoint == 1) {
      sums.points_base += payment.amount;
    }
  }
  return sums;
}

// One payment row per line of the file, by the handhelds' waiter.
void StoreFilePayments(Connection& conn, const HeadlessCall& call,
                       const PayBillFile& file, const Row& bill, int counter,
                       DateTime now) {
  int index = 0;
  for (const PayBillLine& line : file.lines) {
    BillPaymentRow row;
    row.Bill_ID = call.BillID;
    row.Hall_ID = static_cast<int>(bill.AsInt("Hall_ID"));
    row.Table_ID = bill.AsText("Table_ID");
    row.CounterComputer_ID = counter;
    row.Waiter_ID = kHandheldWaiter;
    row.PayTime = now;
    row.PayAmount = line.moneys;
    row.PayMode = line.paymode;
    row.PayModeName = line.name;
    row.PayModeParam = 0;
    row.PayModeparamName = file.mbcardname;
    row.Param1 = file.mbaccid;
    row.Param2 = file.mbcardno;
    if (line.paymode == kOnlineMemberMode && !file.mbcardname.empty()) {
      row.MoneyParam1 = line.moneys + *file.pay_mc_ye;
      row.MoneyParam2 = *file.pay_mc_ye;
    }
    row.Remark = CutToChars(file.payway, 30);
    row.Ticket_amount1 = file.trid;
    row.pan = file.mblevel;
    row.IndexID = ++index;
    InsertBillPayment(conn, row);
  }
}

// BillParameter 1, 3 and 5 discount the whole bill; 4 and 5 are member bills.
bool WholeBillDiscount(const Row& bill) {
  const std::int64_t parameter = bill.AsInt("BillParameter");
  return parameter == 1 || parameter == 3 || parameter == 5;
}
bool MemberBill(const Row& bill) {
  const std::int64_t parameter = bill.AsInt("BillParameter");
  return parameter == 4 || parameter == 5;
}

// The bill's money, as it was totalled, spread over `lines`, which are saved
// with it.
SplitResult SplitBillDishes(Connection& conn, const HeadlessCall& call,
                            const Row& bill, const common::SystemFlags& flags,
                            Money actual_pay, Money non_income,
                            std::vector<DishLine>& lines) {
  SplitInputs inputs;
  inputs.package_price = bill.AsMoney("TableMealMoney");
  inputs.discount_rate = static_cast<int>(bill.AsInt("DisCountRate"));
  inputs.whole_bill = WholeBillDiscount(bill);
  inputs.discount = bill.AsMoney("DisCount") - bill.AsMoney("dishdstMoney");
  inputs.rounding = bill.AsMoney("RoundingMoney");
  inputs.due = actual_pay;
  inputs.non_income = non_income;
  inputs.service = bill.AsMoney("ServiceMoney");
  inputs.SC02 = flags.On("SC02");
  inputs.SC23 = flags.On("SC23");
  inputs.headless = true;
  const SplitResult split = SplitDishMoney(lines, inputs);
  SaveDishLines(conn, call.BillID, lines);
  return split;
}

// What the settlement wrote into the bill's header.
struct HeadlessHeader {
  int serial = 0;
  Money actual_pay;  // less the non-income part
  SplitResult split;
  int counter = 0;
  DateTime now;
  internal::CancelSums cancelled;
  std::string new_guid;
};

// The header of the bill this settlement claimed: settled and totalled.
// Throws Refusal when the claimed bill is gone.
void CloseBillHeader(Connection& conn, const HeadlessCall& call,
                     const HeadlessHeader& header) {
  if (conn.Execute("UPDATE H_C_BillInfo SET Lsh = ?, CurrentStatus = 1, "
                   "IfBillChecked = 1, ActualPay = ?, ServiceMoney = ?, "
                   "dishdstMoney = ?, PayBillComputer_ID = ?, PayBillTime = ?, "
                   "CancelDishAmount = ?, CancelDishMoney = ? "
                   "WHERE Bill_ID = ? AND Bill_Guidcode = ?",
                   {header.serial, header.actual_pay, header.split.service,
                    header.split.dish_discount, header.counter, header.now,
                    header.cancelled.amount, header.cancelled.money,
                    call.BillID, header.new_guid}) != 1) {
    throw Refusal(ChangedMessage(call.BillID));
  }
}

// A settlement of the online payment (Mode 1) is recorded for its platform.
void RecordOnlinePayment(Connection& conn, const HeadlessCall& call,
                         const PayBillFile& file) {
  conn.Execute(
      "INSERT INTO H_C_WxPayedInfo (blid, bltable, sourceType, billid, "
      "state) VALUES (?, ?, 1, ?, 1)",
      {CutToChars(file.id, 50), CutToChars(call.TableID, 50), call.BillID});
}

// With SP16, a member bill of card type 4 earns points on the member
// platform, unless the platform itself was paid.
bool EarnsPoints(const common::SystemFlags& flags, const Row& bill,
                 const HeadlessPayments& payments) {
  const std::int64_t card_type = bill.AsInt("CardType");
  return flags.On("SP16") && card_type == 4 && MemberBill(bill) &&
         !payments.member_platform;
}

// The settlement of the file in one transaction. Returns whether a points
// record was written; throws what stops it (Refusal, DbError), all rolled
// back.
bool CommitHeadlessSettlement(const HeadlessCall& call,
                              const PayBillFile& file) {
  Connection conn = common::OpenLibraryConnection(call.ConnStr);
  const common::SystemFlags flags = common::LoadSystemFlags(conn);
  const DateTime now = common::ServerClock::Read(conn).Now();

  // Every check that decides the settlement runs inside its transaction.
  platform::db::Transaction transaction(conn);
  const int counter = SettlingCounter(conn, call);
  const Row bill = LoadUnsettledBill(conn, call);
  common::RefuseWhileScanTradeOpen(conn, call.BillID);
  const internal::SeenBill seen = SeenBillOf(bill);
  CheckLines(conn, call.BillID, flags.On("SC33"));
  KeepHandSetPrices(conn, call);
  const std::string new_guid = internal::NewBillGuid(seen.Bill_Guidcode);
  const std::vector<PayWay> pay_ways = LoadPayWays(conn);
  const HeadlessPayments payments = CheckPayments(conn, call, file, bill, seen);
  if (!internal::ClaimBill(conn, call.BillID, seen, new_guid)) {
    throw Refusal(ChangedMessage(call.BillID));
  }

  HeadlessHeader header;
  header.serial = NextDailySerial(conn, now);
  header.cancelled = internal::ReadCancelSums(conn, call.BillID);
  const PaymentSums sums = SumPayments(payments.all, pay_ways);
  StoreFilePayments(conn, call, file, bill, counter, now);
  std::vector<DishLine> lines = LoadDishLines(conn, call.BillID);
  header.split = SplitBillDishes(conn, call, bill, flags, payments.actual_pay,
                                 sums.non_income, lines);
  header.actual_pay = payments.actual_pay - sums.non_income;
  header.counter = counter;
  header.now = now;
  header.new_guid = new_guid;
  CloseBillHeader(conn, call, header);
  if (call.Mode == 1) RecordOnlinePayment(conn, call, file);
  const bool points_written = EarnsPoints(flags, bill, payments) &&
                              WritePointsRecord(conn, call, bill, counter, now,
                                                lines, sums.points_base);
  transaction.Commit();
  return points_written;
}

// The points upload service's wake-up file. The bill is settled whatever
// happens here.
void WakePointsUpload(const HeadlessCall& call) {
  try {
    common::WriteCallWshFile(call.AppDir, internal::LocalTimeText(), "2.txt");
  } catch (const std::exception& error) {
    common::LogExportLine(call.AppDir, kExportName, call.BillID, error.what());
  }
}

}  // namespace

SettleOutcome SettleHeadless(const HeadlessCall& call) {
  SettleOutcome outcome;
  bool points_written = false;
  try {
    // The hand-over file, before anything is read from the database.
    const platform::core::Result<PayBillFile> read =
        ReadPayBillIni(PayBillIniPath(call.AppDir), call.BillID);
    if (!read) {
      outcome.Msg = read.reason();
      return outcome;
    }
    points_written = CommitHeadlessSettlement(call, *read);
    outcome.ok = true;
    outcome.Msg = call.TableID + " 结账完成! ";
  } catch (const Refusal& refusal) {  // the transaction has rolled back
    outcome.Msg += refusal.what();
    return outcome;
  } catch (const std::exception& error) {  // rolled back as well
    outcome.Msg += common::ExportFailureReason(error, call.AppDir, kExportName,
                                               call.BillID);
    return outcome;
  }
  if (points_written) WakePointsUpload(call);
  return outcome;
}

}  // namespace backoffice::checkout
