/*
 * Drives the checkout payment form end to end against a fresh demo SQLite database, through the
 * same event handlers a cashier's clicks and keys would fire. The fixture inserts bills, opens a
 * form on one through CheckoutServices, and injects fakes: prompts take queued answers and record
 * what was shown, companions take queued replies and record requests, and print appends a settable
 * failure text. Each test checks the form's visible state, its totals, and the bill row's hold
 * columns read back from the database. The free functions that filter money keys and pick line
 * colours get table-driven tests at the end.
 */
#include "backoffice/checkout/pay_bill_form.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "backoffice/checkout/checkout_companions_fake.h"
#include "backoffice/checkout/checkout_test_bills.h"
#include "backoffice/common/data/demo_database.h"
#include "platform/money/money_text.h"
#include "platform/prompt/prompts_fake.h"

namespace backoffice::checkout {
namespace {

using platform::money::Money;
using platform::prompt::Answer;
using platform::prompt::FakePrompts;

// The carriage-return code, passed to edtPayMoneyKeyDown as the Enter key.
constexpr int kEnter = 13;
// The offered modes of the demo restaurant in list order.
constexpr int kCash = 0;
// Indices into the mode list; index 2 has no constant because no test selects it.
constexpr int kBankCard = 1;
constexpr int kWeChat = 3;  // a plain mode
constexpr int kCredit = 4;
constexpr int kTickets = 5;

// Dereferences the parse result unchecked, so it may only be given text that parses as money.
Money Yuan(const char* text) { return *platform::money::ParseMoney(text); }

// Each test gets its own demo database, so bills inserted by one test never reach another.
class PayBillFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The demo data supplies the counters, cashiers, modes, cards and switches the tests rely on.
    db_ = common::testing::DemoDatabase::Make(platform::db::Backend::kSqlite);
    // Optional because the connection can only be opened once the database exists here.
    conn_.emplace(db_->Open());
    settings_.AppDir = db_->dir();
    settings_.CashierID = "0001";  // limits 80 %, waivers up to 50.00
    settings_.CashierName = "张三";
    settings_.LocalComputer = "POS1";
  }

  platform::db::Connection& conn() { return *conn_; }

  // Sets the Selected flag of one H_S_Character row, which the tests use to turn SC15, SP17 and
  // SP28 on.
  void Switch(const char* code, bool on) {
    conn().Execute(
        "UPDATE H_S_Character SET Selected = ? WHERE Character_ID = ?",
        {on ? 1 : 0, code});
  }

  // An open bill of one line at `price` on `table`.
  void AddBill(const char* bill_id, const char* table, const char* price,
               int status = 0, int counter = 0) {
    // Status and counter default to an unheld bill; passing other values simulates a bill already
    // held elsewhere.
    testing::TestBill bill;
    bill.Bill_ID = bill_id;
    bill.Table_ID = table;
    bill.CurrentStatus = status;
    bill.PayingCounterID = counter;
    testing::TestLine line;
    line.Dish_Price = Yuan(price);
    bill.lines = {line};
    testing::InsertBill(conn(), bill);
  }

  // Every call replaces form_, so a test that opens a second bill keeps working through the new
  // form only. An empty bill id opens the form with no bill, leaving the table field for the
  // cashier.
  TFrm_PayBill& Open(const char* bill = "", int mode = 2) {
    form_ = std::make_unique<TFrm_PayBill>(CheckoutServices{
        .settings = settings_,
        .conn = conn(),
        .prompts = prompts_,
        .companions = companions_,
        .query = nullptr,
        .print =
            [this](const std::string& bill_id, std::string& msg) {
              // Records each bill handed to print, and appends print_failure_ to the message; with
              // print_failure_ empty the message is unchanged.
              printed_.push_back(bill_id);
              msg += print_failure_;
            },
        .member_code = nullptr,
        .pause = nullptr});
    // Loading happens in CreateForBill rather than in the constructor, so prompts raised while
    // loading go to prompts_.
    form_->CreateForBill(bill, mode);
    return *form_;
  }

  // Mirrors the cashier's order: pick the mode, leave the combo so its page is applied, type the
  // amount, then press Enter to book it.
  void Pay(int mode_index, const char* amount) {
    form_->cmbxTypeChange(mode_index);
    form_->cmbxTypeExit();
    form_->edtPayMoneyChange(amount);
    form_->edtPayMoneyKeyDown(kEnter);
  }

  // Returns (CurrentStatus, PayingCounterID) of one bill; it dereferences the row, so the bill
  // must exist.
  std::pair<int, int> Hold(const char* bill_id) {
    const auto row = conn().QueryFirst(
        "SELECT CurrentStatus, PayingCounterID FROM H_C_BillInfo "
        "WHERE Bill_ID = ?",
        {bill_id});
    return {static_cast<int>(row->AsInt(0)), static_cast<int>(row->AsInt(1))};
  }

  // Returns an empty string when no prompt has been shown, so tests can compare without checking
  // the size first.
  std::string LastShown() const {
    return prompts_.shown().empty() ? "" : prompts_.shown().back().text;
  }

  std::unique_ptr<common::testing::DemoDatabase> db_;
  std::optional<platform::db::Connection> conn_;
  common::ModuleSettings settings_;
  FakePrompts prompts_;
  // Scripted companions answer authorisation and picker requests from queues and keep every
  // request text in requests.
  testing::ScriptedCompanions companions_;
  std::unique_ptr<TFrm_PayBill> form_;
  std::vector<std::string> printed_;
  // Empty by default, so printing succeeds unless a test sets it.
  std::string print_failure_;
};

// Opening a named bill marks it held (status 10, counter 1) and locks the table field; closing
// resets the status to 0 but leaves the counter column as it was.
TEST_F(PayBillFormTest, HoldsTheNamedBillAndReleasesItOnClose) {
  AddBill("B1", "A001", "88");
  TFrm_PayBill& form = Open("B1");
  EXPECT_TRUE(form.FBillLocked());
  EXPECT_EQ(Hold("B1"), std::make_pair(10, 1));
  EXPECT_FALSE(form.state().edtTable_enabled);
  EXPECT_EQ(form.state().lblBill, "单号: B1 ");
  EXPECT_EQ(form.state().lblTotal, "点单金额:88.00");
  EXPECT_EQ(form.state().edtActualPay, "88.00");
  EXPECT_EQ(form.state().edtPayMoney, "88.00");
  ASSERT_EQ(form.state().lines.size(), 1u);
  EXPECT_EQ(form.state().lines[0].cells[2], "宫保鸡丁");
  form.FormClose();
  EXPECT_EQ(Hold("B1"), std::make_pair(0, 1));
  EXPECT_TRUE(form.state().closed);
}

// Each table lookup first releases the bill held before it, so a lookup on a table with no open
// bill still leaves B2 free and the form unlocked.
TEST_F(PayBillFormTest, LoadingAnotherTableReleasesTheHeldBillEvenWhenItFails) {
  AddBill("B1", "A001", "88");
  AddBill("B2", "A002", "20");
  TFrm_PayBill& form = Open();
  form.edtTableExit("A001");
  EXPECT_EQ(Hold("B1"), std::make_pair(10, 1));
  form.edtTableExit("A002");
  EXPECT_EQ(Hold("B1").first, 0);
  EXPECT_EQ(Hold("B2"), std::make_pair(10, 1));
  form.edtTableExit("A003");  // no open bill there
  EXPECT_EQ(Hold("B2").first, 0);
  EXPECT_EQ(LastShown(), "台号未开单或者单据已被其他款台更改.");
  EXPECT_FALSE(form.FBillLocked());
  EXPECT_TRUE(form.state().edtTable_enabled);
}

// With no queued answer the takeover question is declined and the other counter's hold stays; a
// queued Yes moves the hold to this counter.
TEST_F(PayBillFormTest, ABillHeldByAnotherCounterNeedsTheQuestion) {
  AddBill("B1", "A001", "88", 10, 3);
  Open().edtTableExit("A001");
  EXPECT_EQ(LastShown(), "A001 正被 3号款台 结帐,不能操作.");
  EXPECT_EQ(Hold("B1"), std::make_pair(10, 3));  // No leaves it there

  prompts_.QueueAnswer(Answer::kYes);
  form_->edtTableExit("A001");
  EXPECT_EQ(Hold("B1"), std::make_pair(10, 1));
}

// The counter check runs before the hold is taken, so the bill's status stays 0 while the dialog
// closes unsettled.
TEST_F(PayBillFormTest, AnUnknownCounterEndsTheDialogCancelled) {
  settings_.LocalComputer = "NOT-A-COUNTER";
  AddBill("B1", "A001", "88");
  TFrm_PayBill& form = Open("B1");
  EXPECT_TRUE(form.state().closed);
  EXPECT_FALSE(form.state().settled);
  EXPECT_EQ(LastShown(),
            "款台设置不正确,请联系管理员设置后登陆.(本机: NOT-A-COUNTER)");
  EXPECT_EQ(Hold("B1").first, 0);
}

// A cash tender of 100 against 88 books 88 as the row's amount, keeps 100 handed over and 12
// change, and FPaidAmount counts the 100 handed over.
TEST_F(PayBillFormTest, CashWithChangeSettlesThroughTheCore) {
  AddBill("B1", "A001", "88");
  TFrm_PayBill& form = Open("B1");
  Pay(kCash, "100");
  ASSERT_EQ(form.state().dstPay.size(), 1u);
  const PaymentGridRow& row = form.state().dstPay[0];
  EXPECT_EQ(row.PayAmount, Yuan("88"));
  EXPECT_EQ(row.MoneyParam1, Yuan("100"));
  EXPECT_EQ(row.MoneyParam2, Yuan("12"));
  EXPECT_EQ(form.FPaidAmount(), Yuan("100"));
  EXPECT_TRUE(form.state().btnOk_enabled);

  form.btnOkClick();
  EXPECT_EQ(LastShown(), "A001 结账完成! ");
  EXPECT_TRUE(form.state().settled);
  EXPECT_TRUE(form.state().closed);  // SC15 is off
  // A settled bill ends with status 1 and exactly one payment row.
  EXPECT_EQ(Hold("B1").first, 1);
  EXPECT_EQ(testing::CountRows(conn(), "H_C_BillPayment", "Bill_ID", "B1"), 1);
  form.FormClose();
  EXPECT_EQ(Hold("B1").first, 1);  // closing leaves a settled bill alone
}

// Text, a doubled point and a negative sign are all refused with the same message and book
// nothing.
TEST_F(PayBillFormTest, BadAmountsAreRefused) {
  AddBill("B1", "A001", "88");
  TFrm_PayBill& form = Open("B1");
  for (const char* amount : {"abc", "1..2", "-5"}) {
    SCOPED_TRACE(amount);
    Pay(kCash, amount);
    EXPECT_EQ(LastShown(), "请输入正确的付款金额.");
    EXPECT_TRUE(form.state().dstPay.empty());
    EXPECT_EQ(form.FPaidAmount(), Money());
  }
}

// Declining the waiver books the 80 and shows the 8.00 still owed; a later 5 with the waiver
// accepted leaves 3 waived and the due amount cut from 88 to 85.
TEST_F(PayBillFormTest, AShortfallIsWaivedOrLeftOpen) {
  AddBill("B1", "A001", "88");
  TFrm_PayBill& form = Open("B1");
  prompts_.QueueAnswer(Answer::kNo);
  Pay(kCash, "80");
  EXPECT_EQ(LastShown(), "付款不足,是否优惠?");
  EXPECT_EQ(form.state().edtPayMoney, "8.00");
  EXPECT_FALSE(form.state().btnOk_enabled);

  prompts_.QueueAnswer(Answer::kYes);
  Pay(kCash, "5");
  EXPECT_EQ(form.FFavourMoney(), Yuan("3"));
  EXPECT_EQ(form.totals().FDueAmount, Yuan("85"));
  EXPECT_TRUE(form.state().btnOk_enabled);
  form.btnOkClick();
  EXPECT_EQ(Hold("B1").first, 1);
  const auto bill = conn().QueryFirst(
      "SELECT FavourMoney, ActualPay FROM H_C_BillInfo WHERE Bill_ID = 'B1'");
  EXPECT_EQ(bill->AsMoney("FavourMoney"), Yuan("3"));
  EXPECT_EQ(bill->AsMoney("ActualPay"), Yuan("85"));
}

// 188 - 100 leaves 88 short, above the cashier's 50.00 waiver limit; with SP28 off no question is
// asked and the 88.00 stays owed.
TEST_F(PayBillFormTest, AWaiverAboveTheLimitNeedsSp28AndAnotherUser) {
  AddBill("B1", "A001", "188");
  TFrm_PayBill& form = Open("B1");
  Pay(kCash, "100");  // 88.00 short, above the operator's 50.00
  EXPECT_TRUE(prompts_.shown().empty());  // no question without SP28
  EXPECT_EQ(form.state().edtPayMoney, "88.00");

  // With SP28 on, the same shortfall asks the question and then sends an authorisation request;
  // the queued approval lets the whole 88 be waived.
  Switch("SP28", true);
  AddBill("B2", "A002", "188");
  TFrm_PayBill& second = Open("B2");
  prompts_.QueueAnswer(Answer::kYes);
  companions_.QueueAuth(true);
  Pay(kCash, "100");
  EXPECT_EQ(LastShown(), "付款不足,是否优惠?");
  EXPECT_EQ(companions_.requests.back(), "auth 4 B2 YHSQ 优惠金额 88");
  EXPECT_EQ(second.FFavourMoney(), Yuan("88"));
  EXPECT_TRUE(second.state().btnOk_enabled);
}

// Each case starts from an emptied bill table and a fresh form on one 88.00 bill, then books its
// tenders in order.
TEST_F(PayBillFormTest, ThePaidFormShowsWhatWasHandedOverAndTheChange) {
  struct Tender {
    int mode;
    const char* typed;
  };
  struct Case {
    const char* why;
    std::vector<Tender> tenders;  // a short one leaves the rest open
    bool waive;                   // the last one's shortfall is waived
    const char* shown_paid;
    const char* shown_change;
  };
  // For example, "a plain mode, then cash": 30 leaves 58 open, cash 100 covers it with 42 change,
  // and the field shows 130.00 handed over.
  const Case cases[] = {
      {"cash with change", {{kCash, "100"}}, false, "100.00", "12.00"},
      {"cash exactly", {{kCash, "88"}}, false, "88.00", "0.00"},
      {"a plain mode gives no change",
       {{kWeChat, "88"}},
       false,
       "88.00",
       "0.00"},
      {"a waived shortfall", {{kCash, "80"}}, true, "80.00", "0.00"},
      {"two cash tenders",
       {{kCash, "50"}, {kCash, "50"}},
       false,
       "100.00",
       "12.00"},
      {"a plain mode, then cash",
       {{kWeChat, "30"}, {kCash, "100"}},
       false,
       "130.00",
       "42.00"},
      {"two tenders, the rest waived",
       {{kCash, "40"}, {kWeChat, "40"}},
       true,
       "80.00",
       "0.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    conn().Execute("DELETE FROM H_C_BillDetail");
    conn().Execute("DELETE FROM H_C_BillInfo");
    AddBill("B1", "A001", "88");
    TFrm_PayBill& form = Open("B1");
    for (std::size_t i = 0; i < c.tenders.size(); ++i) {
      const bool last = i + 1 == c.tenders.size();
      // The waiver answer is queued only before the last tender, whose shortfall is the one that
      // asks.
      if (last && c.waive) prompts_.QueueAnswer(Answer::kYes);
      Pay(c.tenders[i].mode, c.tenders[i].typed);
    }
    ASSERT_TRUE(form.state().btnOk_enabled);
    EXPECT_EQ(form.state().edtPayMoney, c.shown_paid);
    EXPECT_EQ(form.state().edtReturnMoney, c.shown_change);
    // Once the bill is covered the amount field is disabled, and the checks below show its
    // handlers then change nothing.
    EXPECT_FALSE(form.state().edtPayMoney_enabled);
    // The disabled field takes no typing and no Enter (the keypad's
    // 确定 sends one): nothing booked again, the change stays.
    const Money paid = form.FPaidAmount();
    const std::size_t rows = form.state().dstPay.size();
    form.edtPayMoneyChange("500");
    form.edtPayMoneyKeyDown(kEnter);
    EXPECT_EQ(form.state().edtPayMoney, c.shown_paid);
    EXPECT_EQ(form.state().edtReturnMoney, c.shown_change);
    EXPECT_EQ(form.FPaidAmount(), paid);
    EXPECT_EQ(form.state().dstPay.size(), rows);
    form.FormClose();
  }
}

// A zero tender books nothing, says so, and puts focus back on the amount field with the full
// 88.00 still owed.
TEST_F(PayBillFormTest, ATypedZeroSaysThatNothingWasBooked) {
  AddBill("B1", "A001", "88");
  TFrm_PayBill& form = Open("B1");
  Pay(kCash, "0");  // 88.00 short, above the operator's 50.00 waiver limit
  EXPECT_EQ(LastShown(), "付款金额为0,未记入付款,请输入付款金额.");
  EXPECT_TRUE(form.state().dstPay.empty());
  EXPECT_EQ(form.FPaidAmount(), Money());
  EXPECT_EQ(form.FFavourMoney(), Money());
  EXPECT_EQ(form.state().edtPayMoney, "88.00");
  EXPECT_EQ(form.state().focus, "edtPayMoney");
  EXPECT_FALSE(form.state().btnOk_enabled);

  // Once the bill is covered a 0 has nothing to say.
  Pay(kCash, "88");
  // After 88 covers the bill a typed 0 with Enter adds no prompt, as the unchanged count of shown
  // prompts proves.
  form.cmbxTypeChange(kCash);
  form.edtPayMoneyChange("0");
  const std::size_t shown = prompts_.shown().size();
  form.edtPayMoneyKeyDown(kEnter);
  EXPECT_EQ(prompts_.shown().size(), shown);
}

// Dropping a table the form reads makes loading fail; the message must start with the fixed text
// (rfind at 0) and must not name the table.
TEST_F(PayBillFormTest, ADatabaseWithoutItsTablesIsToldInWordsNotSql) {
  AddBill("B1", "A001", "88");
  conn().Execute("DROP TABLE H_B_LowDstRate");
  TFrm_PayBill& form = Open("B1");
  const std::string shown = LastShown();
  EXPECT_EQ(shown.rfind("数据库操作失败,请联系管理员检查数据库.", 0), 0u)
      << shown;
  EXPECT_EQ(shown.find("H_B_LowDstRate"), std::string::npos) << shown;
  // The failure is written to a RunLog file under the application directory.
  EXPECT_TRUE(std::filesystem::exists(db_->dir() / "RunLog"));
  EXPECT_FALSE(form.FBillLocked());
}

// A typed zero books no row even when a No answer is waiting in the queue.
TEST_F(PayBillFormTest, NoRowOfNothingIsBooked) {
  AddBill("B1", "A001", "88");
  TFrm_PayBill& form = Open("B1");
  prompts_.QueueAnswer(Answer::kNo);
  Pay(kCash, "0");
  EXPECT_TRUE(form.state().dstPay.empty());
  EXPECT_EQ(form.state().edtPayMoney, "88.00");
}

// A plain mode books the full 100 as the row amount with no change; leaving the combo then warns
// of the overpayment, and settlement is refused while the bill stays held at status 10.
TEST_F(PayBillFormTest, APlainModeTakesNoChangeAndAnOverpaymentIsRefused) {
  AddBill("B1", "A001", "88");
  TFrm_PayBill& form = Open("B1");
  Pay(kWeChat, "100");
  ASSERT_EQ(form.state().dstPay.size(), 1u);
  EXPECT_EQ(form.state().dstPay[0].PayAmount, Yuan("100"));
  form.cmbxTypeExit();
  EXPECT_EQ(LastShown(), "总付款金额 100.00 大于应付金额 88.00 . ");
  form.btnOkClick();
  EXPECT_EQ(LastShown(), "付款金额不符.");
  EXPECT_EQ(Hold("B1").first, 10);
}

// Changing Bill_Guidcode under the form makes settlement fail with an error caption; the form
// stays open with its rows, due amount and paid amount as they were.
TEST_F(PayBillFormTest, ARefusedSettlementLeavesRowsAndTotals) {
  AddBill("B1", "A001", "88");
  TFrm_PayBill& form = Open("B1");
  Pay(kCash, "100");
  // Another module re-totals the bill meanwhile.
  conn().Execute(
      "UPDATE H_C_BillInfo SET Bill_Guidcode = '{changed}' WHERE Bill_ID = "
      "'B1'");
  const std::vector<PaymentGridRow> rows = form.state().dstPay;
  form.btnOkClick();
  EXPECT_EQ(prompts_.shown().back().caption, "错误信息");
  EXPECT_EQ(LastShown(), "数据已被更改,请重新进入结账.");
  EXPECT_FALSE(form.state().closed);
  EXPECT_FALSE(form.state().settled);
  ASSERT_EQ(form.state().dstPay.size(), rows.size());
  EXPECT_EQ(form.state().dstPay[0].PayAmount, rows[0].PayAmount);
  EXPECT_EQ(form.totals().FDueAmount, Yuan("88"));
  EXPECT_EQ(form.FPaidAmount(), Yuan("100"));
}

// With SC15 on, settling B1 (8.00 waived) leaves the form open and cleared, so B2 loads into it;
// B2 must be stored with no waiver carried over from B1.
TEST_F(PayBillFormTest, Sc15ClearsTheFormForTheNextBill) {
  Switch("SC15", true);
  AddBill("B1", "A001", "88");
  AddBill("B2", "A002", "50");
  TFrm_PayBill& form = Open("B1");
  prompts_.QueueAnswer(Answer::kYes);
  Pay(kCash, "80");  // 8.00 waived
  form.btnOkClick();
  EXPECT_TRUE(form.state().settled);
  EXPECT_FALSE(form.state().closed);
  EXPECT_EQ(form.state().edtTable, "");
  EXPECT_TRUE(form.state().edtTable_enabled);
  EXPECT_EQ(form.state().lblBill, "单号: ");
  EXPECT_EQ(form.FFavourMoney(), Money());
  EXPECT_EQ(form.FPaidAmount(), Money());
  EXPECT_TRUE(form.state().dstPay.empty());

  form.edtTableExit("A002");
  EXPECT_EQ(form.totals().FDueAmount, Yuan("50"));
  Pay(kCash, "50");
  form.btnOkClick();
  const auto bill = conn().QueryFirst(
      "SELECT FavourMoney, CurrentStatus FROM H_C_BillInfo WHERE Bill_ID = "
      "'B2'");
  EXPECT_EQ(bill->AsInt("CurrentStatus"), 1);
  EXPECT_EQ(bill->AsMoney("FavourMoney"), Money());  // not the first bill's
}

// A print that succeeds shows no prompt; a failed one shows the completion message with the
// failure text appended, and the bill is still settled.
TEST_F(PayBillFormTest, PrintShowsOnlyAReceiptThatFailed) {
  AddBill("B1", "A001", "88");
  AddBill("B2", "A002", "88");
  Open("B1");
  Pay(kCash, "88");
  form_->btnPrintClick();
  EXPECT_EQ(printed_, std::vector<std::string>{"B1"});
  EXPECT_TRUE(prompts_.shown().empty());

  print_failure_ = "pxqt 打印机未连接.";
  Open("B2");
  Pay(kCash, "88");
  form_->btnPrintClick();
  EXPECT_EQ(LastShown(), "A002 结账完成! pxqt 打印机未连接.");
  EXPECT_EQ(Hold("B2").first, 1);
}

// The bank card page disables the amount entry until a card type is chosen and confirmed; the test
// expects grid row 1 to give PayModeParam 2 and the slip number to fill both Param1 and Remark.
TEST_F(PayBillFormTest, BankCardRowCarriesTheCardTypeAndSlip) {
  AddBill("B1", "A001", "88");
  TFrm_PayBill& form = Open("B1");
  form.cmbxTypeChange(kBankCard);
  form.cmbxTypeExit();
  EXPECT_EQ(form.state().page, PayPage::kBankCard);
  EXPECT_FALSE(form.state().entry_enabled);
  form.dbGrdCreditCardClick(1);
  form.edtCreditNoChange("SLIP-77");
  form.btnOK2Click();
  EXPECT_EQ(form.state().focus, "edtPayMoney");
  form.edtPayMoneyChange("88");
  form.edtPayMoneyKeyDown(kEnter);
  ASSERT_EQ(form.state().dstPay.size(), 1u);
  const PaymentGridRow& row = form.state().dstPay[0];
  EXPECT_EQ(row.PayMode, 2);
  EXPECT_EQ(row.PayModeParam, 2);
  EXPECT_EQ(row.PayModeparamName, "信用卡");
  EXPECT_EQ(row.Param1, "SLIP-77");
  EXPECT_EQ(row.Remark, "SLIP-77");
}

// Typing part of an abbreviation finds a single card, fills its id, limit and what is left, and
// moves focus to the amount, which starts at the 88.00 unpaid.
TEST_F(PayBillFormTest, GuestCreditIsFoundByTypingAndChecked) {
  AddBill("B1", "A001", "88");
  TFrm_PayBill& form = Open("B1");
  form.cmbxTypeChange(kCredit);
  form.cmbxTypeExit();
  EXPECT_EQ(form.state().page, PayPage::kGuestCredit);
  EXPECT_EQ(form.state().edtMoneys, "88.00");
  form.edtGuestIDKeyUp("WL");  // the abbreviation "wlb", any case
  EXPECT_EQ(form.search_panel().shown_count(), 1u);
  EXPECT_EQ(form.state().edtGuestID, "900001");
  EXPECT_EQ(form.state().lblCreditLimit, "签单额度:1000.00");
  EXPECT_EQ(form.state().lblCreditLeft, "可签金额:880.00");
  EXPECT_EQ(form.state().focus, "edtMoneys");

  struct Refused {
    const char* amount;
    const char* message;
  };
  // Text and a negative amount get one message; 88.01 exceeds the 88.00 still unpaid.
  for (const Refused& r :
       {Refused{"abc", "付款金额错误."}, Refused{"-5", "付款金额错误."},
        Refused{"88.01", "签单金额不能大于未付金额."}}) {
    form.edtMoneysChange(r.amount);
    form.btnOK4Click();
    EXPECT_EQ(LastShown(), r.message) << r.amount;
  }
  form.edtMoneysChange("20");
  form.btnOK4Click();
  prompts_.QueueAnswer(Answer::kNo);
  form.cmbxTypeChange(kCredit);
  form.cmbxTypeExit();
  form.edtGuestIDKeyUp("900001");
  form.edtMoneysChange("20");
  form.btnOK4Click();
  // Two credit payments of 20 on the same card end up as one row of 40.
  ASSERT_EQ(form.state().dstPay.size(), 1u);  // one row per card
  EXPECT_EQ(form.state().dstPay[0].PayAmount, Yuan("40"));
  EXPECT_EQ(form.state().dstPay[0].Param1, "900001");
  EXPECT_EQ(form.FPaidAmount(), Yuan("40"));
}

// With 990 already on credit against a 1000.00 limit, only 10.00 is left, so the amount starts at
// 10.00 and 10.01 is refused.
TEST_F(PayBillFormTest, GuestCreditAboveTheLimitIsRefused) {
  conn().Execute(
      "UPDATE H_B_Card SET OnCreditNotPayMoney = 990 WHERE Card_ID = "
      "'900001'");
  AddBill("B1", "A001", "88");
  TFrm_PayBill& form = Open("B1");
  form.cmbxTypeChange(kCredit);
  form.cmbxTypeExit();
  form.edtGuestIDKeyUp("900001");
  EXPECT_EQ(form.state().edtMoneys, "10.00");  // what the limit leaves
  form.edtMoneysChange("10.01");
  form.btnOK4Click();
  EXPECT_EQ(LastShown(), "签单金额超限.");
  EXPECT_TRUE(form.state().dstPay.empty());
}

// Ticket counts must be whole numbers of zero or more. One 50.00 ticket with the rest left open
// books 50; adding a 100.00 ticket makes 150, above the 88.00 tickets may pay, so after the Yes
// the ticket row is replaced by one of 88.
TEST_F(PayBillFormTest, MealTicketsPayExactlyAndAreCappedByTheOpenRest) {
  Switch("SP17", true);  // every line may be paid by tickets
  AddBill("B1", "A001", "88");
  TFrm_PayBill& form = Open("B1");
  form.cmbxTypeChange(kTickets);
  form.cmbxTypeExit();
  ASSERT_EQ(form.state().page, PayPage::kMealTickets);
  EXPECT_FALSE(form.dbGrdMealTicketSetNums(0, "-1"));
  EXPECT_FALSE(form.dbGrdMealTicketSetNums(0, "abc"));
  EXPECT_EQ(form.state().meal_tickets[0].Nums, 0);
  ASSERT_TRUE(form.dbGrdMealTicketSetNums(0, "1"));  // one of 50.00
  prompts_.QueueAnswer(Answer::kNo);                 // the rest stays open
  form.btnOK5Click();
  ASSERT_EQ(form.state().dstPay.size(), 1u);
  EXPECT_EQ(form.state().dstPay[0].PayAmount, Yuan("50"));

  form.cmbxTypeChange(kTickets);
  form.cmbxTypeExit();
  ASSERT_TRUE(form.dbGrdMealTicketSetNums(1, "1"));  // and one of 100.00
  prompts_.QueueAnswer(Answer::kYes);
  form.btnOK5Click();
  EXPECT_EQ(
      prompts_.shown()[prompts_.shown().size() - 1].text,
      "餐券金额大于可使用餐券消费金额88.00,多余部分将不计入收款，是否继续?");
  ASSERT_EQ(form.state().dstPay.size(), 1u);  // the ticket row is replaced
  EXPECT_EQ(form.state().dstPay[0].PayAmount, Yuan("88"));
  EXPECT_EQ(form.FPaidAmount(), Yuan("88"));
  EXPECT_TRUE(form.state().btnOk_enabled);
  form.btnOkClick();
  // Settlement stores one H_C_PaymentTicket row for each ticket used, here two.
  EXPECT_EQ(Hold("B1").first, 1);
  EXPECT_EQ(testing::CountRows(conn(), "H_C_PaymentTicket", "Bill_ID", "B1"),
            2);
}

// With SP17 off the demo bill has no line tickets may pay, so the tickets mode is refused and the
// form returns to the payment rows with the first mode selected.
TEST_F(PayBillFormTest, TicketsNeedLinesTheyMayPay) {
  AddBill("B1", "A001", "88");
  TFrm_PayBill& form = Open("B1");
  form.cmbxTypeChange(kTickets);
  form.cmbxTypeExit();
  EXPECT_EQ(LastShown(), "本单消费没有使用餐券消费项目。");
  EXPECT_EQ(form.state().page, PayPage::kPayRows);
  EXPECT_EQ(form.state().cmbxType, 0);
}

// A 70 discount, below the cashier's 80 limit, sends an authorisation request; refused, the due
// amount stays 100 and focus returns to the rate. Approved, 100 becomes 70; a rate of 150 is reset
// to 100 and the discount is removed.
TEST_F(PayBillFormTest, ADiscountBelowTheLimitNeedsAnotherUser) {
  testing::TestBill bill;
  bill.Bill_ID = "B1";
  bill.IfBillChecked = false;
  testing::TestLine line;
  line.Dish_Price = Yuan("100");
  bill.lines = {line};
  testing::InsertBill(conn(), bill);
  TFrm_PayBill& form = Open("B1");
  EXPECT_TRUE(form.state().rates_enabled);
  form.edtDiscountRateExit("70");  // below the operator's 80
  EXPECT_EQ(companions_.requests.back(), "auth 2 B1 ZK 折扣 70");
  EXPECT_EQ(form.totals().FDueAmount, Yuan("100"));  // refused: as it was
  EXPECT_EQ(form.state().focus, "edtDiscountRate");

  companions_.QueueAuth(true);
  form.edtDiscountRateExit("70");
  EXPECT_EQ(form.totals().FDueAmount, Yuan("70"));
  form.edtDiscountRateExit("150");  // out of range: no discount
  EXPECT_EQ(form.state().edtDiscountRate, "100");
  EXPECT_EQ(form.totals().FDueAmount, Yuan("100"));
}

// The picker's reply is split on semicolons and its second field fills the table field.
TEST_F(PayBillFormTest, TheTablePickerFillsTheTableField) {
  AddBill("B1", "A001", "88");
  TFrm_PayBill& form = Open();
  companions_.QueueReply("0;A001;");
  form.edtTableRightButtonClick();
  EXPECT_EQ(companions_.requests.back(), "qvTableList.dll 2;2;;");
  EXPECT_EQ(form.state().edtTable, "A001");
}

// Decimals are limited to two only when the caret is after the point; Backspace, Enter and Delete
// pass whatever the text.
TEST(AcceptMoneyKeyTest, FiltersTheKeysOfAMoneyField) {
  struct Case {
    const char* text;
    std::size_t caret;
    char key;
    bool accepted;
  };
  const Case cases[] = {
      {"12", 2, '3', true},     {"12.3", 4, '4', true},
      {"12.34", 5, '5', false},  // a third decimal at the end
      {"12.34", 1, '5', true},   // before the point it may grow
      {"12.34", 5, '\b', true},  // Backspace always
      {"12.34", 5, '\r', true},  // Enter always
      {"12.34", 5, 127, true},   // Delete always
      {"12.3", 4, '.', false},   // a second point
      {"12", 2, '.', true},     {"12", 2, 'a', false},
      {"12", 2, '-', false},  // no sign
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + c.key);
    EXPECT_EQ(AcceptMoneyKey(c.text, c.caret, c.key), c.accepted);
  }
}

// The checks show the first flag is needed for any colour, the second suppresses it, the third
// gives the colour passed in, and the fourth with the third gives 255 instead.
TEST(DetailLineColourTest, FreeLinesWinOverUnweighedOnes) {
  constexpr int kZs = 15921906;
  EXPECT_EQ(DetailLineColour(true, false, false, false, kZs), 255);
  EXPECT_EQ(DetailLineColour(true, true, false, false, kZs), std::nullopt);
  EXPECT_EQ(DetailLineColour(true, false, true, false, kZs), kZs);
  EXPECT_EQ(DetailLineColour(true, false, true, true, kZs), 255);  // SB38
  EXPECT_EQ(DetailLineColour(false, false, true, true, kZs), std::nullopt);
}

// Backgrounds are in 0x00BBGGRR order, so 255 is pure red and 0x800000 is dark blue; only dark
// backgrounds get white text, and no background leaves the text colour unset.
TEST(DetailLineTextColourTest, TextIsWhiteOnlyOnDarkLines) {
  struct Case {
    std::optional<int> background;  // 0x00BBGGRR
    std::optional<int> text;
  };
  const Case cases[] = {
      {255, 0xFFFFFF},              // the red of an unweighed dish
      {0x800000, 0xFFFFFF},         // a dark blue
      {15921906, std::nullopt},     // ZsColor's light grey of a free line
      {0x00FFFF, std::nullopt},     // yellow is light
      {std::nullopt, std::nullopt}  // a plain line keeps the grid's text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.background.value_or(-1));
    EXPECT_EQ(common::DetailLineTextColour(c.background), c.text);
  }
}

}  // namespace
}  // namespace backoffice::checkout
