// `SettleBill`, the core of the checkout dialog's settlement: a fully paid
// bill of the dialog (its payment rows, meal tickets and totals) becomes a
// settled bill in one transaction: payment rows, card balances, meal
// tickets, the daily serial, the dish money split and the bill header with
// state 1 and a new Bill_Guidcode. The dialog supplies its state; the core
// shows nothing itself (the discount authorisation and the receipt are the
// caller's callbacks). UTF-8, money in 1/10000. The connection's thread.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "backoffice/checkout/member_pages.h"
#include "backoffice/common/data/server_clock.h"
#include "backoffice/common/data/system_params.h"
#include "platform/db/connection.h"
#include "platform/money/money.h"

namespace backoffice::checkout {

// A payment mode (H_B_PaymentMode) as the settlement reads it.
struct PayWay {
  int PaymentIndex = 0;
  int AddToActualpay = 1;       // 0: the payment is not turnover
  int JoinCumulationPoint = 0;  // 1: the payment earns points
};

// Every row of H_B_PaymentMode. Throws platform::db::DbError.
std::vector<PayWay> LoadPayWays(platform::db::Connection& conn);

// A row of the dialog's payment grid `dstPay`.
struct PaymentGridRow {
  int PayMode = 0;
  std::string PayModeName;
  platform::money::Money PayAmount;
  int PayModeParam = 0;  // stored-value card: 0 typed, 1 swiped
  std::string PayModeparamName;
  std::string Param1;  // card or guest number for modes 3 and 5
  std::string Param2;
  platform::money::Money MoneyParam1;  // card balance before
  platform::money::Money MoneyParam2;  // ... and after
  std::string Remark;
  int YF = 0;  // 1: stored when it was taken (a card reader's debit)
};

// A row of the meal-ticket grid `dstMealTicket`.
struct MealTicketRow {
  int MealTicket_ID = 0;
  std::string MealTicket_Name;
  platform::money::Money MealTicketMoney;
  int Nums = 0;
};

// The dialog's totals (computed when the bill was loaded and recalculated).
struct CheckoutTotals {
  platform::money::Money FDueAmount;
  platform::money::Money FBusinessMoney;
  int FServiceRate = 0;
  platform::money::Money FServiceMoney;
  platform::money::Money FCanDiscountMoney;
  int FDiscountRate = 100;
  platform::money::Money FDiscountMoney;
  platform::money::Money FDishDiscountMoney;
  platform::money::Money FRoundingMoney;
  platform::money::Money FOddDishMoney;
  platform::money::Money FTotalMealMoney;
  platform::money::Money FTableMealMoney;
  platform::money::Money FLargessMoney;
  platform::money::Money FTicketTotal;
  platform::money::Money FCanCumulateMoney;
  platform::money::Money FCanUseTicketMoney;
  platform::money::Money FFavourMoney;  // the waived underpayment
};

// What the dialog knows of the bill and its controls.
struct CheckoutBill {
  std::string FBillID;
  std::string FBillGuid;      // Bill_Guidcode when the bill was loaded
  bool FBillChecked = false;  // totalled by the summary library
  std::string edtDiscountRate = "100";  // normalised by the settlement
  bool ckbxDisCount = false;            // 全单折
  std::string edtInvoiceMoney;
  std::string edtTable;  // named in the success message
  std::vector<PaymentGridRow> dstPay;
  std::vector<MealTicketRow> dstMealTicket;
  CheckoutTotals totals;
  WshPage wsh;        // the member-platform page (mode 12)
  OnlinePage online;  // the online-member page (mode 31)
};

// The other user's authorisation of a discount below the operator's limit
// (AskOtherUserAuth with privilege column 0).
struct DiscountAuthRequest {
  int operation_kind = 0;  // 3 whole-bill, 2 line discount
  std::string bill_id;
  platform::money::Money rate;  // the rate as money (85.00)
  std::string operation_text;   // "全单折扣" / "折扣"
  std::string code;             // "QDZK" / "ZK"
};

struct MemberPlatformLink;

struct SettlementContext {
  // All three must outlive the context.
  SettlementContext(platform::db::Connection& connection,
                    const common::ServerClock& server_clock,
                    const common::SystemFlags& system_flags)
      : conn(connection), clock(server_clock), flags(system_flags) {}

  platform::db::Connection& conn;
  const common::ServerClock& clock;  // the PayTime stamp
  const common::SystemFlags& flags;  // SC02, SC23
  std::vector<PayWay> pay_ways;      // `dstPayWay`
  std::string CashierID;
  std::string CashierName;
  int CounterID = 0;
  // Where a database failure's detail is logged (the message gets the
  // system's words); empty: the message keeps the detail.
  std::filesystem::path AppDir;
  std::string ShopBranchID;
  int LowDstRate = 0;
  int LowAllBillDstRate = 0;
  // True when another user authorised; none: refused.
  std::function<bool(const DiscountAuthRequest&)> authorise;
  // Prints the receipt of the settled bill, appending its failure text to
  // the message (PrintPayBills); none: nothing is printed.
  std::function<void(const std::string& bill_id, std::string& msg)> print;
  // The member platforms and the questions of their steps; none: payments
  // through them are refused. Must outlive the settlement.
  MemberPlatformLink* member = nullptr;
};

struct SettleBillResult {
  bool ok = false;
  std::string Msg;  // "<table> 结账完成! " or the reason; "" when refused
  bool focus_discount_rate = false;  // the authorisation was refused
  // Of the committed settlement:
  int Lsh = 0;
  std::string new_guid;
  platform::money::Money ActualPay;  // FDueAmount less the non-income part
  platform::money::Money ServiceMoney;
  platform::money::Money FVipFavMoney;
  platform::money::Money FCancelDishAmount;
  platform::money::Money FCancelDishMoney;
};

// Settles `bill`. PrintFlag 1 prints the receipt after the commit. False
// with nothing committed, and the reason in Msg: payments that differ from
// FDueAmount ("付款金额不符."), a refused authorisation (Msg empty), a bill
// that is no longer open or held by this counter with the GUID it was loaded
// with, or that changes while it settles ("数据已被更改,请重新进入结账."), no
// new GUID, a card or guest credit that cannot pay, a member platform that
// refuses or cannot be reached (member_settlement.h), or a database failure
// (its message). The grid rows of
// stored-value cards get the balance found; the totals stay as they were.
// Never throws for a database failure.
SettleBillResult SettleBill(CheckoutBill& bill, SettlementContext& context,
                            int PrintFlag);

}  // namespace backoffice::checkout
