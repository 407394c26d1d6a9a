#include "backoffice/checkout/settlement.h"

#include <charconv>
#include <optional>

#include "backoffice/checkout/bill_payment.h"
#include "backoffice/checkout/daily_serial.h"
#include "backoffice/checkout/dish_split.h"
#include "backoffice/checkout/settlement_internal.h"
#include "backoffice/common/data/bill_guid.h"
#include "backoffice/common/data/bill_state.h"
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

constexpr std::string_view kChanged = "数据已被更改,请重新进入结账.";
constexpr int kStoredValueMode = 3;
constexpr int kGuestCreditMode = 5;
constexpr int kMealTicketMode = 6;
constexpr int kMemberPlatformMode = 12;
constexpr int kOnlineMemberMode = 31;

// The whole text as an integer, or nullopt.
std::optional<int> IntegerOf(std::string_view text) {
  int value = 0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if (begin != end && *begin == '+') ++begin;
  const auto [stop, error] = std::from_chars(begin, end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// Step 2: a rate below the operator's limit needs another user's consent.
bool DiscountAuthorised(CheckoutBill& bill, SettlementContext& context) {
  if (bill.FBillChecked) return true;
  // An empty rate, one that is no number and one outside 0..100 are 100.
  const std::optional<int> typed = IntegerOf(bill.edtDiscountRate);
  if (!typed || *typed < 0 || *typed > 100) bill.edtDiscountRate = "100";
  const int rate = typed && *typed >= 0 && *typed <= 100 ? *typed : 100;
  DiscountAuthRequest request;
  request.bill_id = bill.FBillID;
  request.rate = Money::FromYuan(rate);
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
  return context.authorise && context.authorise(request);
}

const PayWay* FindPayWay(const std::vector<PayWay>& ways, int mode) {
  for (const PayWay& way : ways) {
    if (way.PaymentIndex == mode) return &way;
  }
  return nullptr;
}

// Step 14, stored-value card typed or swiped: the balance pays, debited by a
// conditional update so that two debits of one card can never overdraw it.
void DebitStoredValue(Connection& conn, const SettlementContext& context,
                      PaymentGridRow& row) {
  const std::string refusal = "卡 " + row.Param1 + " 储值金额不足.";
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
  const Money before = after + row.PayAmount;
  if (before != row.MoneyParam1) {
    row.MoneyParam1 = before;
    row.MoneyParam2 = after;
  }
}

// Step 14, guest credit (签单): within the guest's limit, booked by a
// conditional update.
void BookGuestCredit(Connection& conn, const PaymentGridRow& row) {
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
  if (limit > Money() && limit < row.PayAmount + used) {
    throw Refusal(over_limit);
  }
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
  return platform::money::ParseMoney(text).value_or(Money());
}

}  // namespace

std::vector<PayWay> LoadPayWays(Connection& conn) {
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
  const CheckoutTotals& totals = bill.totals;

  // Step 1: the payments must be exactly the receivable.
  Money paid;
  for (const PaymentGridRow& row : bill.dstPay) paid += row.PayAmount;
  if (paid != totals.FDueAmount) {
    result.Msg = "付款金额不符.";
    return result;
  }
  // Step 2.
  if (!DiscountAuthorised(bill, context)) {
    result.focus_discount_rate = true;
    return result;
  }
  // The member platforms confirm their deals in steps of their own, which
  // this settlement does not take.
  for (const PaymentGridRow& row : bill.dstPay) {
    if (row.PayMode == kMemberPlatformMode ||
        row.PayMode == kOnlineMemberMode) {
      result.Msg = "会员平台付款暂不能在此结账.";
      return result;
    }
  }

  Connection& conn = context.conn;
  try {
    // Steps 3 and 5.
    const platform::db::DateTime pay_time = context.clock.Now();
    std::string new_guid;
    if (!common::NewGuidString(bill.FBillGuid, new_guid)) {
      result.Msg = "获取序列号失败,请重新再试.";
      return result;
    }

    platform::db::Transaction transaction(conn);
    // Step 4, inside the transaction: the bill as it was loaded, held by this
    // counter (or open), then claimed so that nobody changes it meanwhile.
    const auto header = conn.QueryFirst(
        "SELECT * FROM H_C_BillInfo WHERE Bill_ID = ? AND CurrentStatus IN "
        "(0, 10)",
        {bill.FBillID});
    if (!header || header->AsText("Bill_Guidcode") != bill.FBillGuid) {
      throw Refusal(std::string(kChanged));
    }
    internal::SeenBill seen;
    seen.CurrentStatus = static_cast<int>(header->AsInt("CurrentStatus"));
    seen.PayingCounterID = static_cast<int>(header->AsInt("PayingCounterID"));
    seen.Bill_Guidcode = bill.FBillGuid;
    if (seen.CurrentStatus == static_cast<int>(common::BillStatus::kPaying) &&
        seen.PayingCounterID != context.CounterID) {
      throw Refusal(std::string(kChanged));  // another counter took it over
    }
    if (!internal::ClaimBill(conn, bill.FBillID, seen, new_guid)) {
      throw Refusal(std::string(kChanged));
    }

    // Steps 12 and 13.
    const int serial = NextDailySerial(conn, pay_time);
    const internal::CancelSums cancelled =
        internal::ReadCancelSums(conn, bill.FBillID);

    // Step 14.
    Money non_income;
    bool meal_tickets = false;
    int position = 0;
    for (PaymentGridRow& row : bill.dstPay) {
      ++position;
      const PayWay* way = FindPayWay(context.pay_ways, row.PayMode);
      if (way != nullptr && way->AddToActualpay == 0) {
        non_income += row.PayAmount;
      }
      if (row.PayMode == kStoredValueMode &&
          (row.PayModeParam == 0 || row.PayModeParam == 1)) {
        DebitStoredValue(conn, context, row);
      } else if (row.PayMode == kGuestCreditMode) {
        BookGuestCredit(conn, row);
      }
      meal_tickets = meal_tickets || row.PayMode == kMealTicketMode;
      if (row.YF == 1) continue;  // stored when it was taken
      BillPaymentRow stored;
      stored.Bill_ID = bill.FBillID;
      stored.Hall_ID = static_cast<int>(header->AsInt("Hall_ID"));
      stored.Table_ID = header->AsText("Table_ID");
      stored.CounterComputer_ID = context.CounterID;
      stored.Waiter_ID = context.CashierID;
      stored.PayTime = pay_time;
      stored.PayAmount = row.PayAmount;
      stored.PayMode = row.PayMode;
      stored.PayModeName = row.PayModeName;
      stored.PayModeParam = row.PayModeParam;
      if (row.PayMode == kStoredValueMode || row.PayMode == kGuestCreditMode) {
        stored.PayModeparamName = row.PayModeparamName;
        stored.Param1 = row.Param1;
        stored.Param2 = row.Param2;
      }
      stored.MoneyParam1 = row.MoneyParam1;
      stored.MoneyParam2 = row.MoneyParam2;
      stored.Remark = row.Remark;
      stored.IndexID = position;
      InsertBillPayment(conn, stored);
    }

    // Step 15.
    if (meal_tickets) {
      int ticket_index = 0;
      for (const MealTicketRow& ticket : bill.dstMealTicket) {
        if (ticket.Nums <= 0) continue;
        conn.Execute(
            "INSERT INTO H_C_PaymentTicket (Bill_ID, Ticket_ID, Ticket_Name, "
            "TicketMoney, Amount, Total, IndexID) VALUES (?, ?, ?, ?, ?, ?, ?)",
            {bill.FBillID, ticket.MealTicket_ID, ticket.MealTicket_Name,
             ticket.MealTicketMoney, ticket.Nums,
             ticket.MealTicketMoney * ticket.Nums, ++ticket_index});
      }
    }

    // Step 16.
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
    const Money due = totals.FDueAmount - non_income;

    // Step 17: the header of the bill this settlement claimed.
    if (conn.Execute(
            "UPDATE H_C_BillInfo SET Lsh = ?, CurrentStatus = 1, "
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
            {serial,
             totals.FBusinessMoney,
             due,
             totals.FServiceRate,
             split.service,
             totals.FCanDiscountMoney,
             totals.FDiscountRate,
             totals.FDiscountMoney + totals.FDishDiscountMoney,
             totals.FDishDiscountMoney,
             totals.FRoundingMoney,
             totals.FFavourMoney + split.vip_favour,
             split.vip_favour,
             totals.FOddDishMoney,
             totals.FTotalMealMoney,
             totals.FTableMealMoney,
             totals.FLargessMoney,
             InvoiceMoneyOf(bill.edtInvoiceMoney),
             totals.FTicketTotal,
             due + totals.FFavourMoney,
             totals.FCanCumulateMoney,
             totals.FCanUseTicketMoney,
             context.CounterID,
             pay_time,
             CutToChars(context.CashierID, 6),
             CutToChars(context.CashierName, 20),
             cancelled.amount,
             cancelled.money,
             bill.FBillID,
             new_guid}) != 1) {
      throw Refusal(std::string(kChanged));
    }
    transaction.Commit();

    result.ok = true;
    result.Msg = bill.edtTable + " 结账完成! ";
    result.Lsh = serial;
    result.new_guid = new_guid;
    result.ActualPay = due;
    result.ServiceMoney = split.service;
    result.FVipFavMoney = split.vip_favour;
    result.FCancelDishAmount = cancelled.amount;
    result.FCancelDishMoney = cancelled.money;
  } catch (const std::exception& error) {  // rolled back
    result.Msg = error.what();
    return result;
  }

  // Step 20: the receipt; nothing here turns the result to False.
  if (PrintFlag == 1 && context.print) {
    try {
      context.print(bill.FBillID, result.Msg);
    } catch (const std::exception& error) {
      result.Msg += error.what();
    }
  }
  return result;
}

}  // namespace backoffice::checkout
