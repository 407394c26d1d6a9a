#include "backoffice/checkout/payed_bills.h"

#include <optional>
#include <vector>

#include "backoffice/checkout/bill_payment.h"
#include "backoffice/checkout/daily_serial.h"
#include "backoffice/checkout/dish_split.h"
#include "backoffice/checkout/pay_bill_ini.h"
#include "backoffice/checkout/settlement.h"
#include "backoffice/checkout/settlement_internal.h"
#include "backoffice/common/data/bill_guid.h"
#include "backoffice/common/data/bill_state.h"
#include "backoffice/common/host/run_log.h"
#include "backoffice/common/data/server_clock.h"
#include "backoffice/common/data/system_params.h"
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

// Step 6: this computer's counter, or the one that prints the table's bills.
int SettlingCounter(Connection& conn, const HeadlessCall& call) {
  const auto own = conn.QueryFirst(
      "SELECT Computer_ID FROM H_S_CounterComputer WHERE Computer_Name = ?",
      {call.LocalComputer});
  if (!own) throw Refusal("款台设置不正确,请联系管理员设置后登陆.");
  int counter = static_cast<int>(own->AsInt("Computer_ID"));
  const auto table = conn.QueryFirst(
      "SELECT HsPrtBillComputer FROM H_B_Table WHERE Table_ID = ?",
      {call.TableID});
  if (table) {
    const std::string printing(
        platform::text::TrimSpaces(table->AsText("HsPrtBillComputer")));
    if (!printing.empty()) {
      const auto other = conn.QueryFirst(
          "SELECT Computer_ID FROM H_S_CounterComputer WHERE Computer_Name = ?",
          {printing});
      if (other) counter = static_cast<int>(other->AsInt("Computer_ID"));
    }
  }
  return counter;
}

// Step 8: every line needs a quantity (and, with SC33, a price) above 0.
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

const PayWay* FindPayWay(const std::vector<PayWay>& ways, int mode) {
  for (const PayWay& way : ways) {
    if (way.PaymentIndex == mode) return &way;
  }
  return nullptr;
}

// Step 16: the member platform's points record of a member bill.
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

void LogAfterCommit(const HeadlessCall& call, std::string_view what) {
  try {
    common::WriteRunLog(call.AppDir,
                        internal::LocalTimeText() + " PayedBills " +
                            call.BillID + ": " + std::string(what),
                        "PayedBills.txt");
  } catch (const std::exception&) {  // nowhere left to tell
  }
}

}  // namespace

SettleOutcome SettleHeadless(const HeadlessCall& call) {
  SettleOutcome outcome;
  bool points_written = false;
  try {
    // Steps 1-3: the hand-over file, before anything is read from the
    // database.
    const platform::core::Result<PayBillFile> read =
        ReadPayBillIni(PayBillIniPath(call.AppDir), call.BillID);
    if (!read) {
      outcome.Msg = read.reason();
      return outcome;
    }
    const PayBillFile& file = *read;

    // Steps 4-6.
    Connection conn = Connection::Open(call.ConnStr);
    const common::SystemFlags flags = common::LoadSystemFlags(conn);
    const DateTime now = common::ServerClock::Read(conn).Now();

    // Every check that decides the settlement runs inside its transaction.
    platform::db::Transaction transaction(conn);
    const int counter = SettlingCounter(conn, call);
    const auto bill = conn.QueryFirst(
        "SELECT * FROM H_C_BillInfo WHERE Bill_ID = ? AND CurrentStatus IN "
        "(0, 10, 11)",
        {call.BillID});
    if (!bill) {
      throw Refusal("单据 " + call.BillID + " 未开台或者已结帐.");
    }
    internal::SeenBill seen;
    seen.CurrentStatus = static_cast<int>(bill->AsInt("CurrentStatus"));
    seen.PayingCounterID = static_cast<int>(bill->AsInt("PayingCounterID"));
    seen.Bill_Guidcode = bill->AsText("Bill_Guidcode");
    if (seen.CurrentStatus == static_cast<int>(common::BillStatus::kPaying) &&
        seen.PayingCounterID != common::kHandheldRequestCounter) {
      throw Refusal(bill->AsText("Table_ID") + " 正被 " +
                    std::to_string(seen.PayingCounterID) +
                    "号款台 结帐,不能操作.");
    }
    CheckLines(conn, call.BillID, flags.On("SC33"));

    // Step 9: prices set by hand become the lines' original prices.
    conn.Execute(
        "UPDATE H_C_BillDetail SET Dish_OriginalPrice = Dish_Price WHERE "
        "Bill_ID = ? AND Dish_ModifyedDishPrice = 1",
        {call.BillID});
    std::string new_guid;
    if (!common::NewGuidString(seen.Bill_Guidcode, new_guid)) {
      throw Refusal("获取序列号失败,请重新再试.");
    }
    const std::vector<PayWay> pay_ways = LoadPayWays(conn);

    // Step 13: the prepayments, what the payer saw, what the file pays.
    std::vector<Payment> payments;
    Money prepaid;
    for (const Row& row : conn.Query(
             "SELECT PayMode, PayAmount FROM H_C_BillPayment WHERE Bill_ID = ? "
             "AND YF = 1",
             {call.BillID})) {
      payments.push_back(
          {static_cast<int>(row.AsInt("PayMode")), row.AsMoney("PayAmount")});
      prepaid += payments.back().amount;
    }
    const Money actual_pay = bill->AsMoney("ActualPay");
    if (seen.CurrentStatus !=
        static_cast<int>(common::BillStatus::kHeadlessAccepted)) {
      if (!bill->AsBool("IfBillChecked") || !file.amt ||
          platform::money::FormatMoney2(actual_pay) !=
              platform::money::FormatMoney2(*file.amt + prepaid)) {
        throw Refusal(ChangedMessage(call.BillID));
      }
    }
    Money paid = prepaid;
    bool member_platform = false;
    for (const PayBillLine& line : file.lines) {
      payments.push_back({line.paymode, line.moneys});
      paid += line.moneys;
      member_platform = member_platform || line.paymode == kMemberPlatformMode;
      if (line.paymode == kOnlineMemberMode && !file.mbcardname.empty() &&
          !file.pay_mc_ye) {
        throw Refusal("付款金额不符.");  // the balance is no number
      }
    }
    // Never settled under- or overpaid (to the fen, as the payer saw it).
    if (paid.RoundedTo(2) != actual_pay.RoundedTo(2)) {
      throw Refusal("付款金额不符.");
    }
    if (!internal::ClaimBill(conn, call.BillID, seen, new_guid)) {
      throw Refusal(ChangedMessage(call.BillID));
    }

    // Step 14.
    const int serial = NextDailySerial(conn, now);
    const internal::CancelSums cancelled =
        internal::ReadCancelSums(conn, call.BillID);
    Money non_income;
    Money points_base;
    for (const Payment& payment : payments) {
      const PayWay* way = FindPayWay(pay_ways, payment.mode);
      if (way != nullptr && way->AddToActualpay == 0) {
        non_income += payment.amount;
      }
      if (way != nullptr && payment.mode != kMemberPlatformMode &&
          way->JoinCumulationPoint == 1) {
        points_base += payment.amount;
      }
    }
    int index = 0;
    for (const PayBillLine& line : file.lines) {
      BillPaymentRow row;
      row.Bill_ID = call.BillID;
      row.Hall_ID = static_cast<int>(bill->AsInt("Hall_ID"));
      row.Table_ID = bill->AsText("Table_ID");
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

    std::vector<DishLine> lines = LoadDishLines(conn, call.BillID);
    SplitInputs inputs;
    inputs.package_price = bill->AsMoney("TableMealMoney");
    inputs.discount_rate = static_cast<int>(bill->AsInt("DisCountRate"));
    const std::int64_t parameter = bill->AsInt("BillParameter");
    inputs.whole_bill = parameter == 1 || parameter == 3 || parameter == 5;
    inputs.discount = bill->AsMoney("DisCount") - bill->AsMoney("dishdstMoney");
    inputs.rounding = bill->AsMoney("RoundingMoney");
    inputs.due = actual_pay;
    inputs.non_income = non_income;
    inputs.service = bill->AsMoney("ServiceMoney");
    inputs.SC02 = flags.On("SC02");
    inputs.SC23 = flags.On("SC23");
    inputs.headless = true;
    const SplitResult split = SplitDishMoney(lines, inputs);
    SaveDishLines(conn, call.BillID, lines);

    if (conn.Execute(
            "UPDATE H_C_BillInfo SET Lsh = ?, CurrentStatus = 1, "
            "IfBillChecked = 1, ActualPay = ?, ServiceMoney = ?, "
            "dishdstMoney = ?, PayBillComputer_ID = ?, PayBillTime = ?, "
            "CancelDishAmount = ?, CancelDishMoney = ? "
            "WHERE Bill_ID = ? AND Bill_Guidcode = ?",
            {serial, actual_pay - non_income, split.service,
             split.dish_discount, counter, now, cancelled.amount,
             cancelled.money, call.BillID, new_guid}) != 1) {
      throw Refusal(ChangedMessage(call.BillID));
    }
    if (call.Mode == 1) {
      conn.Execute(
          "INSERT INTO H_C_WxPayedInfo (blid, bltable, sourceType, billid, "
          "state) VALUES (?, ?, 1, ?, 1)",
          {CutToChars(file.id, 50), CutToChars(call.TableID, 50), call.BillID});
    }
    const std::int64_t card_type = bill->AsInt("CardType");
    if (flags.On("SP16") && card_type == 4 &&
        (parameter == 4 || parameter == 5) && !member_platform) {
      points_written = WritePointsRecord(conn, call, *bill, counter, now, lines,
                                         points_base);
    }
    transaction.Commit();
    outcome.ok = true;
    outcome.Msg = call.TableID + " 结账完成! ";
  } catch (const Refusal& refusal) {  // the transaction has rolled back
    outcome.Msg += refusal.what();
    return outcome;
  } catch (const std::exception& error) {
    outcome.Msg += error.what();
    return outcome;
  }

  // Step 18: the points upload service's wake-up file. The bill is settled
  // whatever happens here.
  if (points_written) {
    try {
      common::WriteCallWshFile(call.AppDir, internal::LocalTimeText(), "2.txt");
    } catch (const std::exception& error) {
      LogAfterCommit(call, error.what());
    }
  }
  return outcome;
}

}  // namespace backoffice::checkout
