/*
 * Settles a checkout bill. SettleBill first checks that the payments equal the receivable and that
 * the discount rate is authorised. CommitSettlement then runs one transaction in this order: claim
 * the bill under a new guid, refuse while a scan trade is open, take the daily serial, read the
 * cancelled-dish sums, store payments (debiting cards and booking guest credit), store meal
 * tickets, spread the money over dish lines, close the header with the claimed guid and write
 * member points. Printing and the member's AfterCommit run only after the commit, and their
 * failures never undo the settlement.
 */
#include "backoffice/checkout/settlement.h"

#include <charconv>
#include <optional>

#include "backoffice/checkout/bill_payment.h"
#include "backoffice/checkout/daily_serial.h"
#include "backoffice/checkout/dish_split.h"
#include "backoffice/checkout/member_settlement.h"
#include "backoffice/checkout/settlement_internal.h"
#include "backoffice/common/data/bill_state.h"
#include "backoffice/common/data/scan_trades.h"
#include "backoffice/common/host/error_text.h"
#include "platform/core/error.h"
#include "platform/db/transaction.h"
#include "platform/money/money_text.h"
#include "platform/money/quantity.h"

namespace backoffice::checkout {

using platform::core::Refusal;
using platform::db::Connection;
using platform::db::Row;
using platform::money::Money;

namespace {

// Refusal text for every case where the bill is no longer as it was loaded.
constexpr std::string_view kChanged = "数据已被更改,请重新进入结账.";
// PayMode values that StorePayments treats specially.
constexpr int kStoredValueMode = 3;
constexpr int kGuestCreditMode = 5;
constexpr int kMealTicketMode = 6;
constexpr int kMemberPlatformMode = 12;
constexpr int kOnlineMemberMode = 31;

using internal::MemberSettlement;

// The whole text as an integer, or nullopt.
std::optional<int> IntegerOf(std::string_view text) {
  // Accepts one leading '+' and requires the whole text to be digits: "", "+", "12a" and "1.5" all
  // give nullopt, and "-5" parses and is then rejected as out of range by the caller.
  int value = 0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if (begin != end && *begin == '+') ++begin;
  const auto [stop, error] = std::from_chars(begin, end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// A rate below the operator's limit needs another user's consent.
bool DiscountAuthorised(CheckoutBill& bill, SettlementContext& context) {
  // A bill already checked skips the rate test entirely.
  if (bill.FBillChecked) return true;
  // An empty rate, one that is no number and one outside 0..100 are 100.
  const std::optional<int> typed = IntegerOf(bill.edtDiscountRate);
  // An invalid rate is also written back to the field as "100": "abc" or "120" become "100".
  if (!typed || *typed < 0 || *typed > 100) bill.edtDiscountRate = "100";
  const int rate = typed && *typed >= 0 && *typed <= 100 ? *typed : 100;
  DiscountAuthRequest request;
  request.bill_id = bill.FBillID;
  request.rate = Money::FromYuan(rate);
  // A whole-bill discount is compared with LowAllBillDstRate and a line discount with LowDstRate.
  // E.g. rate 85 under LowDstRate 90 asks for consent with kind 2 and code "ZK".
  if (bill.ckbxDisCount) {
    if (rate >= context.LowAllBillDstRate) return true;
    request.operation_kind = 3;
    request.operation_text = "全单折扣";
    request.code = "QDZK";
  } else {
    if (rate >= context.LowDstRate) return true;
    request.operation_kind = 2;
    request.operation_text = "折扣";
    request.code = "ZK";
  }
  // Without an authorise callback, a low rate is refused.
  return context.authorise && context.authorise(request);
}

// A stored-value card typed or swiped: the balance pays, debited by a
// conditional update so that two debits of one card can never overdraw it.
void DebitStoredValue(Connection& conn, const SettlementContext& context,
                      PaymentGridRow& row) {
  const std::string refusal = "卡 " + row.Param1 + " 储值金额不足.";
  // The check and the deduction are one statement. It must change exactly one row: a missing or
  // lost card, another branch, or a balance below the amount all give zero rows and a refusal.
  if (conn.Execute(
          "UPDATE H_B_Card SET SaveCardMoney = SaveCardMoney - ? WHERE "
          "Card_ID = ? AND BranchID = ? AND COALESCE(ifLost, 0) = 0 AND "
          "SaveCardMoney > 0 AND SaveCardMoney >= ?",
          {row.PayAmount, row.Param1, context.ShopBranchID, row.PayAmount}) !=
      1) {
    throw Refusal(refusal);
  }
  const auto card = conn.QueryFirst(
      "SELECT SaveCardMoney FROM H_B_Card WHERE Card_ID = ? AND BranchID = ?",
      {row.Param1, context.ShopBranchID});
  if (!card) throw Refusal(refusal);
  const Money after = card->AsMoney("SaveCardMoney");
  // The before balance is rebuilt from the balance after the debit. After 70 with 30 paid, that
  // gives 100; if the grid held a different before balance, both balances take the database's
  // figures.
  const Money before = after + row.PayAmount;
  if (before != row.MoneyParam1) {
    row.MoneyParam1 = before;
    row.MoneyParam2 = after;
  }
}

// Guest credit (签单): within the guest's limit, booked by a conditional
// update.
void BookGuestCredit(Connection& conn, const PaymentGridRow& row) {
  // Only an unlost card with CardParent_ID 4 qualifies. A limit of zero means no limit, and a card
  // already at its limit is not found at all.
  const auto card = conn.QueryFirst(
      "SELECT OnCreditMaxMoney, OnCreditNotPayMoney FROM H_B_Card WHERE "
      "Card_ID = ? AND COALESCE(ifLost, 0) = 0 AND CardParent_ID = 4 AND "
      "(COALESCE(OnCreditMaxMoney, 0) = 0 OR "
      "OnCreditMaxMoney > COALESCE(OnCreditNotPayMoney, 0))",
      {row.Param1});
  if (!card) throw Refusal("客户 " + row.Param1 + " 不允许签单.");
  const std::string over_limit = "客户 " + row.Param1 + " 签单额超限.";
  const Money limit = card->AsMoney("OnCreditMaxMoney");
  const Money used = card->AsMoney("OnCreditNotPayMoney");
  // Example: limit 500, 400 owed, 120 more makes 520, which exceeds the limit and is refused.
  if (limit > Money() && limit < row.PayAmount + used) {
    throw Refusal(over_limit);
  }
  // The update repeats the limit check inside the statement with >=. So 380 owed plus 120 against
  // a limit of 500 passes, because reaching the limit exactly is allowed.
  if (conn.Execute("UPDATE H_B_Card SET OnCreditNotPayMoney = "
                   "COALESCE(OnCreditNotPayMoney, 0) + ? WHERE Card_ID = ? AND "
                   "COALESCE(ifLost, 0) = 0 AND CardParent_ID = 4 AND "
                   "(COALESCE(OnCreditMaxMoney, 0) <= 0 OR "
                   "OnCreditMaxMoney >= COALESCE(OnCreditNotPayMoney, 0) + ?)",
                   {row.PayAmount, row.Param1, row.PayAmount}) != 1) {
    throw Refusal(over_limit);
  }
}

Money InvoiceMoneyOf(const std::string& text) {
  // Unparsable invoice text stores zero.
  return platform::money::ParseMoney(text).value_or(Money());
}

// The payments must be exactly the receivable.
bool PaymentsMatchDue(const CheckoutBill& bill) {
  Money paid;
  // Equality is exact: 88.49 paid against 88.50 due is refused.
  for (const PaymentGridRow& row : bill.dstPay) paid += row.PayAmount;
  return paid == bill.totals.FDueAmount;
}

// Inside the transaction: the bill as it was loaded, held by this counter
// (or open), then claimed so that nobody changes it meanwhile. Returns its
// header; throws Refusal when anyone changed it.
Row ClaimLoadedBill(Connection& conn, const CheckoutBill& bill,
                    const SettlementContext& context,
                    const std::string& new_guid) {
  const auto header = conn.QueryFirst(
      "SELECT * FROM H_C_BillInfo WHERE Bill_ID = ? AND CurrentStatus IN "
      "(0, 10)",
      {bill.FBillID});
  // The bill must still be in one of the two statuses of the query and carry the guid seen at
  // loading.
  if (!header || header->AsText("Bill_Guidcode") != bill.FBillGuid) {
    throw Refusal(std::string(kChanged));
  }
  internal::SeenBill seen;
  seen.CurrentStatus = static_cast<int>(header->AsInt("CurrentStatus"));
  seen.PayingCounterID = static_cast<int>(header->AsInt("PayingCounterID"));
  seen.Bill_Guidcode = bill.FBillGuid;
  // A bill in paying status counts as changed only if it is held by another counter; this
  // counter's own hold is accepted.
  if (seen.CurrentStatus == static_cast<int>(common::BillStatus::kPaying) &&
      seen.PayingCounterID != context.CounterID) {
    throw Refusal(std::string(kChanged));  // another counter took it over
  }
  // ClaimBill receives the state seen here and the new guid; false means the bill moved in the
  // meantime.
  if (!internal::ClaimBill(conn, bill.FBillID, seen, new_guid)) {
    throw Refusal(std::string(kChanged));
  }
  return *header;
}

// What the stored payments leave for the rest of the settlement.
struct StoredPayments {
  Money non_income;           // paid by modes that are not turnover
  bool meal_tickets = false;  // a row pays by meal tickets
};

// Every payment row: cards and guest credit pay first, then the row is
// stored (unless it was stored when it was taken) at its grid position.
StoredPayments StorePayments(Connection& conn, CheckoutBill& bill,
                             const SettlementContext& context,
                             const Row& header, platform::db::DateTime pay_time,
                             MemberSettlement& member) {
  StoredPayments stored;
  // position counts every grid row, including rows stored earlier or split into parts. Parts of
  // one member row share its IndexID, and rows stored earlier leave gaps: with a cash row of YF 1
  // first, the next row is stored as 2.
  int position = 0;
  const auto store = [&](const PaymentGridRow& row, bool with_params) {
    BillPaymentRow payment;
    payment.Bill_ID = bill.FBillID;
    payment.Hall_ID = static_cast<int>(header.AsInt("Hall_ID"));
    payment.Table_ID = header.AsText("Table_ID");
    payment.CounterComputer_ID = context.CounterID;
    payment.Waiter_ID = context.CashierID;
    payment.PayTime = pay_time;
    payment.PayAmount = row.PayAmount;
    payment.PayMode = row.PayMode;
    payment.PayModeName = row.PayModeName;
    payment.PayModeParam = row.PayModeParam;
    if (with_params) {
      payment.PayModeparamName = row.PayModeparamName;
      payment.Param1 = row.Param1;
      payment.Param2 = row.Param2;
    }
    payment.MoneyParam1 = row.MoneyParam1;
    payment.MoneyParam2 = row.MoneyParam2;
    payment.Remark = row.Remark;
    payment.IndexID = position;
    InsertBillPayment(conn, payment);
  };
  for (PaymentGridRow& row : bill.dstPay) {
    ++position;
    // Member platform and online member rows are replaced by the parts that the member object
    // returns. Each part is stored with its params and counted as non-income on its own.
    if (row.PayMode == kMemberPlatformMode ||
        row.PayMode == kOnlineMemberMode) {
      const std::vector<PaymentGridRow> parts =
          row.PayMode == kMemberPlatformMode ? member.CommitDeal(row, pay_time)
                                             : member.OnlineDebit(row);
      for (const PaymentGridRow& part : parts) {
        const PayWay* way =
            internal::FindPayWay(context.pay_ways, part.PayMode);
        // A mode missing from pay_ways counts as income.
        if (way != nullptr && way->AddToActualpay == 0) {
          stored.non_income += part.PayAmount;
        }
        store(part, true);
      }
      continue;
    }
    const PayWay* way = internal::FindPayWay(context.pay_ways, row.PayMode);
    if (way != nullptr && way->AddToActualpay == 0) {
      stored.non_income += row.PayAmount;
    }
    // Only stored-value rows with PayModeParam 0 or 1 are debited here.
    if (row.PayMode == kStoredValueMode &&
        (row.PayModeParam == 0 || row.PayModeParam == 1)) {
      DebitStoredValue(conn, context, row);
    } else if (row.PayMode == kGuestCreditMode) {
      BookGuestCredit(conn, row);
    }
    stored.meal_tickets = stored.meal_tickets || row.PayMode == kMealTicketMode;
    // The debit and the credit booking above still run for rows stored when they were taken.
    if (row.YF == 1) continue;  // stored when it was taken
    // Card params are stored only for stored-value and guest-credit rows.
    store(row,
          row.PayMode == kStoredValueMode || row.PayMode == kGuestCreditMode);
  }
  return stored;
}

// The meal tickets taken, numbered in the grid's order.
void StoreMealTickets(Connection& conn, const CheckoutBill& bill) {
  int ticket_index = 0;
  for (const MealTicketRow& ticket : bill.dstMealTicket) {
    // Tickets with no count are skipped and take no index. Total is the price times the count,
    // e.g. 50 × 2 = 100.
    if (ticket.Nums <= 0) continue;
    conn.Execute(
        "INSERT INTO H_C_PaymentTicket (Bill_ID, Ticket_ID, Ticket_Name, "
        "TicketMoney, Amount, Total, IndexID) VALUES (?, ?, ?, ?, ?, ?, ?)",
        {bill.FBillID, ticket.MealTicket_ID, ticket.MealTicket_Name,
         ticket.MealTicketMoney, ticket.Nums,
         ticket.MealTicketMoney * ticket.Nums, ++ticket_index});
  }
}

// The bill's money spread over its dish lines, which are saved with it.
SplitResult SplitBillDishes(Connection& conn, const CheckoutBill& bill,
                            const SettlementContext& context,
                            Money non_income) {
  const CheckoutTotals& totals = bill.totals;
  // SplitDishMoney edits the loaded lines in place; they are then saved back under the same bill.
  std::vector<DishLine> lines = LoadDishLines(conn, bill.FBillID);
  SplitInputs inputs;
  inputs.package_price = totals.FTableMealMoney;
  inputs.discount_rate = totals.FDiscountRate;
  inputs.whole_bill = bill.ckbxDisCount;
  inputs.discount = totals.FDiscountMoney;
  inputs.rounding = totals.FRoundingMoney;
  inputs.favour = totals.FFavourMoney;
  inputs.due = totals.FDueAmount;
  inputs.non_income = non_income;
  inputs.service = totals.FServiceMoney;
  inputs.SC02 = context.flags.On("SC02");
  inputs.SC23 = context.flags.On("SC23");
  const SplitResult split = SplitDishMoney(lines, inputs);
  SaveDishLines(conn, bill.FBillID, lines);
  return split;
}

// What the settlement found and computed, for the bill's header and the
// result.
struct SettledBill {
  platform::db::DateTime pay_time;
  std::string new_guid;
  int serial = 0;
  internal::CancelSums cancelled;
  SplitResult split;
  Money due;  // FDueAmount less the non-income part
};

// The header of the bill this settlement claimed: settled, with its totals.
// Throws Refusal when the claimed bill is gone.
void CloseBillHeader(Connection& conn, const CheckoutBill& bill,
                     const SettlementContext& context,
                     const SettledBill& settled) {
  const CheckoutTotals& totals = bill.totals;
  // The WHERE clause uses the guid written by the claim, so it matches only the bill this
  // settlement claimed. DisCount adds dish discounts to the bill discount, FavourMoney adds the
  // member saving, and LastCollectMoney is the due plus the favour. The cashier ID is cut to 6
  // characters and the name to 20.
  if (conn.Execute("UPDATE H_C_BillInfo SET Lsh = ?, CurrentStatus = 1, "
                   "Businessmoney = ?, ActualPay = ?, ServiceRate = ?, "
                   "ServiceMoney = ?, CanDisCountMoney = ?, DiscountRate = ?, "
                   "DisCount = ?, dishdstMoney = ?, RoundingMoney = ?, "
                   "FavourMoney = ?, VipFavMoney = ?, OddDishMoney = ?, "
                   "TotalMealMoney = ?, TableMealMoney = ?, LargessMoney = ?, "
                   "InvoiceMoney = ?, TicketTotal = ?, LastCollectMoney = ?, "
                   "CanCumulateMoneytotal = ?, CanUseTicketTotal = ?, "
                   "PayBillComputer_ID = ?, PayBillTime = ?, Casher_ID = ?, "
                   "Casher_Name = ?, CancelDishAmount = ?, CancelDishMoney = ? "
                   "WHERE Bill_ID = ? AND Bill_Guidcode = ?",
                   {settled.serial,
                    totals.FBusinessMoney,
                    settled.due,
                    totals.FServiceRate,
                    settled.split.service,
                    totals.FCanDiscountMoney,
                    totals.FDiscountRate,
                    totals.FDiscountMoney + totals.FDishDiscountMoney,
                    totals.FDishDiscountMoney,
                    totals.FRoundingMoney,
                    totals.FFavourMoney + settled.split.vip_favour,
                    settled.split.vip_favour,
                    totals.FOddDishMoney,
                    totals.FTotalMealMoney,
                    totals.FTableMealMoney,
                    totals.FLargessMoney,
                    InvoiceMoneyOf(bill.edtInvoiceMoney),
                    totals.FTicketTotal,
                    settled.due + totals.FFavourMoney,
                    totals.FCanCumulateMoney,
                    totals.FCanUseTicketMoney,
                    context.CounterID,
                    settled.pay_time,
                    CutToChars(context.CashierID, 6),
                    CutToChars(context.CashierName, 20),
                    settled.cancelled.amount,
                    settled.cancelled.money,
                    bill.FBillID,
                    settled.new_guid}) != 1) {
    throw Refusal(std::string(kChanged));
  }
}

// The whole settlement in one transaction. Returns what it wrote once
// committed; throws what stops it (Refusal, DbError), all rolled back.
SettledBill CommitSettlement(CheckoutBill& bill, SettlementContext& context,
                             MemberSettlement& member) {
  Connection& conn = context.conn;
  SettledBill settled;
  // One pay time, taken before anything is written, stamps the payments, the serial, the header
  // and the points.
  settled.pay_time = context.clock.Now();
  settled.new_guid = internal::NewBillGuid(bill.FBillGuid);
  // The member side is prepared before the transaction opens.
  member.Prepare(conn, settled.pay_time);
  platform::db::Transaction transaction(conn);
  const Row header = ClaimLoadedBill(conn, bill, context, settled.new_guid);
  // An open scan trade stops the settlement before a serial is taken or anything is written.
  common::RefuseWhileScanTradeOpen(conn, bill.FBillID);
  settled.serial = NextDailySerial(conn, settled.pay_time);
  settled.cancelled = internal::ReadCancelSums(conn, bill.FBillID);
  const StoredPayments payments =
      StorePayments(conn, bill, context, header, settled.pay_time, member);
  if (payments.meal_tickets) StoreMealTickets(conn, bill);
  settled.split = SplitBillDishes(conn, bill, context, payments.non_income);
  // Example: 100.00 due with 20.00 paid by non-income modes records an ActualPay of 80.00.
  settled.due = bill.totals.FDueAmount - payments.non_income;
  CloseBillHeader(conn, bill, context, settled);
  member.WritePointsRecords(conn, header, settled.pay_time);
  // Nothing written above is kept unless this commit is reached.
  transaction.Commit();
  return settled;
}

// The receipt; nothing here turns the result to False.
void PrintReceipt(const CheckoutBill& bill, SettlementContext& context,
                  int PrintFlag, SettleBillResult& result) {
  // Prints only when PrintFlag is 1 and a print callback is set. A print error appends its text to
  // Msg and leaves ok true.
  if (PrintFlag != 1 || !context.print) return;
  try {
    context.print(bill.FBillID, result.Msg);
  } catch (const std::exception& error) {
    result.Msg += error.what();
  }
}

}  // namespace

std::vector<PayWay> LoadPayWays(Connection& conn) {
  // One entry per H_B_PaymentMode row, including its AddToActualpay and JoinCumulationPoint flags.
  std::vector<PayWay> ways;
  for (const Row& row :
       conn.Query("SELECT PaymentIndex, AddToActualpay, JoinCumulationPoint "
                  "FROM H_B_PaymentMode")) {
    PayWay way;
    way.PaymentIndex = static_cast<int>(row.AsInt("PaymentIndex"));
    way.AddToActualpay = static_cast<int>(row.AsInt("AddToActualpay"));
    way.JoinCumulationPoint =
        static_cast<int>(row.AsInt("JoinCumulationPoint"));
    ways.push_back(way);
  }
  return ways;
}

SettleBillResult SettleBill(CheckoutBill& bill, SettlementContext& context,
                            int PrintFlag) {
  SettleBillResult result;
  // The total is checked before any authorisation or database work.
  if (!PaymentsMatchDue(bill)) {
    result.Msg = "付款金额不符.";
    return result;
  }
  if (!DiscountAuthorised(bill, context)) {
    result.focus_discount_rate = true;
    return result;
  }
  MemberSettlement member(bill, context, context.member);
  try {
    const SettledBill settled = CommitSettlement(bill, context, member);
    result.ok = true;
    // The print step may still append its own text to this message.
    result.Msg = bill.edtTable + " 结账完成! ";
    result.Lsh = settled.serial;
    result.new_guid = settled.new_guid;
    result.ActualPay = settled.due;
    result.ServiceMoney = settled.split.service;
    result.FVipFavMoney = settled.split.vip_favour;
    result.FCancelDishAmount = settled.cancelled.amount;
    result.FCancelDishMoney = settled.cancelled.money;
  } catch (const std::exception& error) {  // rolled back
    result.Msg = common::ErrorTextForCashier(error, context.AppDir);
    return result;
  }
  PrintReceipt(bill, context, PrintFlag, result);
  try {
    // The member's follow-up runs only after the commit and the print; anything it throws is
    // dropped.
    member.AfterCommit(context.conn, bill.edtTable);
  } catch (const std::exception&) {  // the offer only ever reports
  }
  return result;
}

}  // namespace backoffice::checkout
