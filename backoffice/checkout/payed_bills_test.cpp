/*
 * Tests SettleHeadless against a demo database on each backend: a test inserts a bill, writes a
 * PayBill.ini hand-over file, calls the settlement, and checks both the outcome message and the
 * rows left behind. A refusal is proved by rendering the settlement tables as text before the call
 * and comparing them afterwards, so a partial write anywhere fails the test. The fixture builds
 * one standard call (table A001, computer POS1) and a 134.25 bill, and most tests vary a single
 * field of that bill or file. The concurrency tests start their calls from threads released
 * together by a latch. One PostgreSQL-only test holds a row lock from a second connection to force
 * a change while the settlement runs.
 */
#include "backoffice/checkout/payed_bills.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <latch>
#include <set>
#include <thread>
#include <vector>

#include "backoffice/checkout/checkout_test_bills.h"
#include "backoffice/common/data/demo_database.h"
#include "backoffice/common/data/scan_trades.h"
#include "platform/db/transaction.h"
#include "platform/money/money_text.h"

namespace backoffice::checkout {
namespace {

using platform::db::Backend;
using platform::money::Money;
using platform::money::Quantity;
using testing::IniPayLine;

// Default bill id for every helper; a test that settles several bills gives each one its own id,
// so one case's rows and file cannot satisfy another.
constexpr const char* kBill = "24060100001";

// Each test runs once per backend listed in the instantiation below.
class PayedBillsTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    db_ = common::testing::DemoDatabase::Make(GetParam());
    // Make returns null when the PostgreSQL backend is not configured. The skip then ends the test
    // before its body runs, so conn_ stays empty and conn() is never reached.
    if (!db_) GTEST_SKIP() << "QV_TEST_PG is not set";
    // This is the test's own connection, apart from the one SettleHeadless opens from ConnStr, so
    // the checks read only what the settlement has committed.
    conn_.emplace(db_->Open());
  }

  platform::db::Connection& conn() { return *conn_; }

  // ConnStr and AppDir point at the same demo database and folder that WriteIni writes to, so the
  // settlement reads the file this fixture wrote. The default mode 2 records no online order.
  HeadlessCall Call(const std::string& bill_id = kBill, int mode = 2) const {
    HeadlessCall call;
    call.Mode = mode;
    call.BillID = bill_id;
    call.TableID = "A001";
    call.ConnStr = db_->connection_string();
    call.AppDir = db_->dir();
    call.LocalComputer = "POS1";
    return call;
  }

  // A totalled bill of 10 lines, 134.25 due.
  testing::TestBill Bill(const std::string& bill_id = kBill) {
    testing::TestBill bill = testing::PlainBill(bill_id, 10);
    // 1342500 units is 134.25, so one Money unit is a ten-thousandth of a yuan. EXPECT rather than
    // ASSERT lets a drifted PlainBill fail visibly and still return a bill.
    EXPECT_EQ(bill.ActualPay, Money::FromUnits(1342500));
    return bill;
  }

  // 134.25 in three lines: WeiXin, AliPay and cash.
  static std::vector<IniPayLine> ThreeWays() {
    // 100 + 30 + 4.25 = 134.25, exactly what Bill() is due; the failing cases elsewhere move one
    // line by a fen.
    return {{"4", "微信", "100"}, {"9", "支付宝", "30"}, {"0", "现金", "4.25"}};
  }

  void WriteIni(const std::string& amt, const std::vector<IniPayLine>& lines,
                const std::vector<std::string>& extra = {},
                const std::string& bill_id = kBill) {
    // The extra key=value lines go into the file unchanged; the first test shows where each one
    // lands in H_C_BillPayment.
    testing::WritePayBillIni(db_->dir(), bill_id, amt, lines, extra);
  }

  // Bill() as `bill_id` in state `status`, held by `counter`, written.
  testing::TestBill InsertHeldBill(const std::string& bill_id, int status,
                                   int counter) {
    testing::TestBill bill = Bill(bill_id);
    bill.CurrentStatus = status;
    bill.PayingCounterID = counter;
    testing::InsertBill(conn(), bill);
    return bill;
  }

  // One text snapshot of every settlement table; two equal snapshots show that nothing was written
  // anywhere, not just on the header.
  std::string Tables() {
    return testing::TablesText(conn(), testing::SettlementTables());
  }

  platform::db::Row BillRow(const std::string& bill_id = kBill) {
    // The result is dereferenced unchecked, so the bill must already exist.
    return *conn().QueryFirst("SELECT * FROM H_C_BillInfo WHERE Bill_ID = ?",
                              {bill_id});
  }

  std::unique_ptr<common::testing::DemoDatabase> db_;
  // Optional so that it can be emplaced only after the skip check in SetUp.
  std::optional<platform::db::Connection> conn_;
};

TEST_P(PayedBillsTest, SettlesATotalledBillFromWeiXinAliPayAndCash) {
  testing::TestBill bill = Bill();
  bill.ServiceMoney = Money::FromYuan(10);  // part of the 134.25
  bill.lines.back().Dish_Amount = Quantity::FromInteger(1);
  bill.lines.back().Dish_Price = Money::FromUnits(117500);
  testing::InsertBill(conn(), bill);
  // Each extra key is copied into every payment row, as asserted below: payway to Remark, trid to
  // Ticket_amount1, mbaccid to Param1, mbcardno to Param2, mbcardname to PayModeparamName, mblevel
  // to pan.
  WriteIni("134.25", ThreeWays(),
           {"payway=手机点餐", "trid=T20240601", "mbaccid=ACC1",
            "mbcardno=C0001", "mbcardname=张三", "mblevel=金卡", "id=W1"});

  const SettleOutcome outcome = SettleHeadless(Call());
  ASSERT_TRUE(outcome.ok) << outcome.Msg;
  EXPECT_EQ(outcome.Msg, "A001 结账完成! ");

  const platform::db::Row header = BillRow();
  EXPECT_EQ(header.AsInt("CurrentStatus"), 1);
  EXPECT_TRUE(header.AsBool("IfBillChecked"));
  // The first settlement of the day takes serial 1; POS1 with table A001 yields counter 1.
  EXPECT_EQ(header.AsInt("Lsh"), 1);
  EXPECT_EQ(header.AsInt("PayBillComputer_ID"), 1);
  EXPECT_EQ(header.AsMoney("ActualPay"), Money::FromUnits(1342500));
  const std::string guid = header.AsText("Bill_Guidcode");
  // Settlement gives the bill a fresh guid, 38 characters long like the braced value written at
  // the end of this file.
  EXPECT_NE(guid, bill.Bill_Guidcode);
  EXPECT_EQ(guid.size(), 38u);

  const platform::db::Rows payments = conn().Query(
      "SELECT * FROM H_C_BillPayment WHERE Bill_ID = ? ORDER BY IndexID",
      {kBill});
  ASSERT_EQ(payments.size(), 3u);
  const int modes[] = {4, 9, 0};
  const Money amounts[] = {Money::FromYuan(100), Money::FromYuan(30),
                           Money::FromUnits(42500)};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const platform::db::Row& row = payments[i];
    EXPECT_EQ(row.AsInt("IndexID"), i + 1);
    EXPECT_EQ(row.AsInt("PayMode"), modes[i]);
    EXPECT_EQ(row.AsMoney("PayAmount"), amounts[i]);
    // These fields do not vary per line: each line carries the same waiter, counter, table, hall
    // and extra keys.
    EXPECT_EQ(row.AsText("Waiter_ID"), "998");
    EXPECT_EQ(row.AsInt("CounterComputer_ID"), 1);
    EXPECT_EQ(row.AsText("Table_ID"), "A001");
    EXPECT_EQ(row.AsInt("Hall_ID"), 1);
    EXPECT_EQ(row.AsInt("PayModeParam"), 0);
    EXPECT_EQ(row.AsText("Remark"), "手机点餐");
    EXPECT_EQ(row.AsText("Ticket_amount1"), "T20240601");
    EXPECT_EQ(row.AsText("Param1"), "ACC1");
    EXPECT_EQ(row.AsText("Param2"), "C0001");
    EXPECT_EQ(row.AsText("PayModeparamName"), "张三");
    EXPECT_EQ(row.AsText("pan"), "金卡");
    // Every line shares the header's PayBillTime, so the whole settlement has one timestamp.
    EXPECT_EQ(row.AsDateTime("PayTime"), header.AsDateTime("PayBillTime"));
  }
  EXPECT_EQ(payments[0].AsText("PayModeName"), "微信");

  // The day's serial row, dated by the server's clock.
  const platform::db::Rows serials =
      conn().Query("SELECT IndexDate, IndexValue FROM H_C_ArchivesBillIndex");
  ASSERT_EQ(serials.size(), 1u);
  EXPECT_EQ(serials[0].AsInt("IndexValue"), 1);
  // The first ten characters of the formatted PayBillTime, so the serial row's day follows the
  // same clock that stamped the bill.
  EXPECT_EQ(serials[0].AsText("IndexDate"),
            platform::db::FormatDateTime(header.AsDateTime("PayBillTime"))
                .substr(0, 10));

  // The lines with the service charge add up to the bill.
  EXPECT_EQ(testing::SumLines(conn(), kBill, "Dish_ActualPay") +
                header.AsMoney("ServiceMoney"),
            header.AsMoney("ActualPay"));
  EXPECT_EQ(testing::CountRows(conn(), "H_C_WxPayedInfo", "billid", kBill), 0)
      << "mode 2 records no online order";

  // The next bill of the day gets the next serial.
  testing::InsertBill(conn(), Bill("24060100002"));
  WriteIni("134.25", ThreeWays(), {}, "24060100002");
  ASSERT_TRUE(SettleHeadless(Call("24060100002")).ok);
  EXPECT_EQ(BillRow("24060100002").AsInt("Lsh"), 2);
}

TEST_P(PayedBillsTest, ASettledBillIsNotSettledAgain) {
  testing::InsertBill(conn(), Bill());
  WriteIni("134.25", ThreeWays());
  ASSERT_TRUE(SettleHeadless(Call()).ok);
  const std::string before = Tables();
  // The same file is still in place, yet the bill is no longer open; the refusal comes before any
  // write, so the snapshot is unchanged.
  const SettleOutcome again = SettleHeadless(Call());
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.Msg, "单据 24060100001 未开台或者已结帐.");
  EXPECT_EQ(Tables(), before);
}

// A counter's scan whose outcome nobody knows: the guest may have paid it.
TEST_P(PayedBillsTest, AScanOfUnknownOutcomeHoldsTheBillUntilItEnds) {
  testing::InsertBill(conn(), Bill());
  WriteIni("134.25", ThreeWays());
  // Registers an open scan of 30 on this bill at counter 1; while it stays open, the settlement
  // refuses and names its amount and trade number.
  const common::ScanTrade trade = common::OpenScanTrade(
      conn(), kBill, Money::FromYuan(30), conn().ServerClock(), 1);
  const std::string before = Tables();
  const SettleOutcome held = SettleHeadless(Call());
  EXPECT_FALSE(held.ok);
  EXPECT_EQ(held.Msg,
            "扫码收款 30.00 (交易号 24060100001) 结果未知,"
            "请在款台扫码支付页按停止等待确认后再结账.");
  EXPECT_EQ(Tables(), before);
  // Asked and closed at the counter: the handheld's payment settles it.
  ASSERT_TRUE(common::EndScanTrade(conn(), trade.Trade_No,
                                   common::ScanTradeState::kClosed, ""));
  const SettleOutcome settled = SettleHeadless(Call());
  EXPECT_TRUE(settled.ok) << settled.Msg;
}

TEST_P(PayedBillsTest, RefusesPaymentsThatDoNotAddUpToWhatIsDue) {
  testing::TestBill bill = Bill();
  // A price set by hand: it becomes the original price only on settlement.
  bill.lines[0].Dish_ModifyedDishPrice = true;
  // On success 15 is replaced by 125000 units (12.50). The refused cases must leave 15, which
  // shows this update is rolled back with everything else.
  bill.lines[0].Dish_OriginalPrice = Money::FromYuan(15);
  testing::InsertBill(conn(), bill);
  const std::string before = Tables();
  struct Case {
    const char* why;
    std::vector<IniPayLine> lines;
  };
  // 100 + 34.24 = 134.24, 100 + 34.26 = 134.26, and an empty sum of 0 all give the same refusal.
  const Case cases[] = {
      {"underpaid by a fen", {{"4", "微信", "100"}, {"0", "现金", "34.24"}}},
      {"overpaid by a fen", {{"4", "微信", "100"}, {"0", "现金", "34.26"}}},
      {"no payment lines", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    WriteIni("134.25", c.lines);
    const SettleOutcome outcome = SettleHeadless(Call());
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.Msg, "付款金额不符.");
    EXPECT_EQ(Tables(), before) << "the price update is rolled back too";
  }
  WriteIni("134.25", ThreeWays());
  ASSERT_TRUE(SettleHeadless(Call()).ok);
  EXPECT_EQ(conn()
                .QueryFirst("SELECT Dish_OriginalPrice FROM H_C_BillDetail "
                            "WHERE Bill_ID = ? AND Dish_OrderID = 1",
                            {kBill})
                ->AsMoney("Dish_OriginalPrice"),
            Money::FromUnits(125000));
}

TEST_P(PayedBillsTest, HeldBillsAreSettledOnlyForAHandheld) {
  struct Case {
    const char* why;
    int status;
    int counter;
    bool ok;
    const char* want;
  };
  // Status 10 held by counter 2 is refused and names that counter; the same status held by 99, a
  // handheld's request per the case text, settles.
  const Case cases[] = {
      {"a counter is paying it", 10, 2, false,
       "A001 正被 2号款台 结帐,不能操作."},
      {"a handheld's request holds it", 10, 99, true, "A001 结账完成! "},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Gives ids 24060100101 and 24060100102, each with its own file.
    const std::string bill_id = "2406010010" + std::to_string(++number);
    InsertHeldBill(bill_id, c.status, c.counter);
    WriteIni("134.25", ThreeWays(), {}, bill_id);
    const std::string before = Tables();
    const SettleOutcome outcome = SettleHeadless(Call(bill_id));
    EXPECT_EQ(outcome.ok, c.ok);
    EXPECT_EQ(outcome.Msg, c.want);
    if (!c.ok) {
      EXPECT_EQ(Tables(), before);
    }
  }
}

TEST_P(PayedBillsTest, BadHandOverFilesAreRefusedWithNothingWritten) {
  testing::TestBill bill = Bill();
  testing::InsertBill(conn(), bill);
  testing::TestBill unchecked = Bill("24060100002");
  unchecked.IfBillChecked = false;
  testing::InsertBill(conn(), unchecked);
  const std::string before = Tables();
  // A valid one-line [PayWay] section paying 134.25 by mode 4, reused so each case varies only
  // [PayInfo] or the bill.
  const std::string pay_way =
      "[PayWay]\r\n1=1\r\n[1]\r\npaymode=4\r\nname=微信\r\nmoneys=134.25\r\n";
  struct Case {
    const char* why;
    std::string text;
    const char* bill_id;
    std::string want;
  };
  // A Billid that is wrong or missing is refused first. An unparsable line amount, or a [PayWay]
  // key whose section is missing, leaves the payments short. A missing amt reads as 0 and is
  // compared with what is due, while a non-numeric amt or an unchecked bill is reported as
  // changed.
  const Case cases[] = {
      {"another bill's file",
       "[PayInfo]\r\nBillid=24060100009\r\namt=134.25\r\n" + pay_way, kBill,
       "单号错误，请稍候再试..."},
      {"no Billid key", "[PayInfo]\r\namt=134.25\r\n" + pay_way, kBill,
       "单号错误，请稍候再试..."},
      {"an amount that is no number",
       "[PayInfo]\r\nBillid=24060100001\r\namt=134.25\r\n[PayWay]\r\n1=\r\n"
       "[1]\r\npaymode=4\r\nmoneys=134.25元\r\n",
       kBill, "付款金额不符."},
      {"a [PayWay] key without its section",
       "[PayInfo]\r\nBillid=24060100001\r\namt=134.25\r\n[PayWay]\r\n1=\r\n",
       kBill, "付款金额不符."},
      // No amount reads as 0: not what is due.
      {"no amount the payer saw",
       "[PayInfo]\r\nBillid=24060100001\r\n" + pay_way, kBill,
       "账单 24060100001 应收 134.25,与结账金额 0.00 不符,请核对后结账."},
      {"an amount seen that is no number",
       "[PayInfo]\r\nBillid=24060100001\r\namt=lots\r\n" + pay_way, kBill,
       "账单 24060100001 已改变,请重新汇总后结账."},
      // The true reason: what is due is not what the payer saw.
      {"the bill changed since the payer saw it",
       "[PayInfo]\r\nBillid=24060100001\r\namt=134.26\r\n" + pay_way, kBill,
       "账单 24060100001 应收 134.25,与结账金额 134.26 不符,请核对后结账."},
      {"a bill that was never totalled",
       "[PayInfo]\r\nBillid=24060100002\r\namt=134.25\r\n" + pay_way,
       "24060100002", "账单 24060100002 已改变,请重新汇总后结账."},
      {"a bill that does not exist",
       "[PayInfo]\r\nBillid=24069999999\r\namt=134.25\r\n" + pay_way,
       "24069999999", "单据 24069999999 未开台或者已结帐."},
      {"the balance of a member card that is no number",
       "[PayInfo]\r\nBillid=24060100001\r\namt=134.25\r\nmbcardname=张三\r\n"
       "pay_mc_ye=x\r\n[PayWay]\r\n1=\r\n[1]\r\npaymode=31\r\n"
       "moneys=134.25\r\n",
       kBill, "付款金额不符."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Raw text, so the cases can build malformed files that WriteIni cannot.
    testing::WritePayBillText(db_->dir(), c.text);
    const SettleOutcome outcome = SettleHeadless(Call(c.bill_id));
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.Msg, c.want);
    EXPECT_EQ(Tables(), before);
  }
}

TEST_P(PayedBillsTest, ComparesWhatThePayerSawWithThePrepaymentsIncluded) {
  // 128.50 totalled, 28.50 prepaid on a reader: the payer saw 100.
  testing::TestBill bill = Bill();
  bill.ActualPay = Money::FromUnits(1285000);
  bill.lines.back().Dish_Amount = Quantity::FromInteger(1);
  bill.lines.back().Dish_Price = Money::FromYuan(16);
  testing::InsertBill(conn(), bill);
  // The earlier payment row (YF = 1) counts as paid, so due is 128.50 − 28.50 = 100.00: an amt of
  // 100.01 is refused, and 100 with 100 in cash settles.
  conn().Execute(
      "INSERT INTO H_C_BillPayment (Bill_ID, PayMode, PayModeName, PayAmount, "
      "YF, IndexID) VALUES (?, 9, '支付宝', ?, 1, 1)",
      {kBill, Money::FromUnits(285000)});
  const std::vector<IniPayLine> cash = {{"0", "现金", "100"}};
  WriteIni("100.01", cash);
  SettleOutcome outcome = SettleHeadless(Call());
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(
      outcome.Msg,
      "账单 24060100001 应收 100.00,与结账金额 100.01 不符,请核对后结账.");
  WriteIni("100", cash);
  outcome = SettleHeadless(Call());
  ASSERT_TRUE(outcome.ok) << outcome.Msg;
  EXPECT_EQ(testing::CountRows(conn(), "H_C_BillPayment", "Bill_ID", kBill), 2)
      << "the prepayment stays, the file's line is added";
}

TEST_P(PayedBillsTest, ABillAcceptedHeadlessSkipsTheTotalsComparison) {
  testing::TestBill bill = Bill();
  // Status 11 marks a bill accepted headless. Even untotalled and with amt 999, it settles and
  // ends up checked.
  bill.CurrentStatus = 11;
  bill.IfBillChecked = false;
  testing::InsertBill(conn(), bill);
  WriteIni("999", ThreeWays());
  const SettleOutcome outcome = SettleHeadless(Call());
  ASSERT_TRUE(outcome.ok) << outcome.Msg;
  EXPECT_TRUE(BillRow().AsBool("IfBillChecked"));
}

TEST_P(PayedBillsTest, OnlyABillAcceptedHeadlessSettlesPaidShortOrOver) {
  struct Case {
    const char* why;
    int status;
    int counter;
    const char* cash;  // of 134.25 with 100 and 30 paid already
    bool ok;
  };
  // 100 + 30 plus 4.24 pays 134.24 (short) and plus 4.26 pays 134.26 (over). Only status 11
  // accepts either amount.
  const Case cases[] = {
      {"totalled, paid short", 0, 0, "4.24", false},
      {"held by a handheld, paid short", 10, 99, "4.24", false},
      {"held by a handheld, paid over", 10, 99, "4.26", false},
      {"accepted, paid short", 11, 0, "4.24", true},
      {"accepted, paid over", 11, 0, "4.26", true},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string bill_id = "2406010020" + std::to_string(++number);
    const testing::TestBill bill = InsertHeldBill(bill_id, c.status, c.counter);
    WriteIni(
        "134.25",
        {{"4", "微信", "100"}, {"9", "支付宝", "30"}, {"0", "现金", c.cash}},
        {}, bill_id);
    const std::string before = Tables();
    const SettleOutcome outcome = SettleHeadless(Call(bill_id));
    EXPECT_EQ(outcome.ok, c.ok) << outcome.Msg;
    if (!c.ok) {
      EXPECT_EQ(outcome.Msg, "付款金额不符.");
      EXPECT_EQ(Tables(), before);
      continue;
    }
    const platform::db::Row header = BillRow(bill_id);
    EXPECT_EQ(header.AsInt("CurrentStatus"), 1);
    // An accepted short or over payment leaves ActualPay and the lines at 134.25, while the
    // payment rows sum to what was actually paid.
    EXPECT_EQ(header.AsMoney("ActualPay"), bill.ActualPay);
    EXPECT_EQ(testing::SumLines(conn(), bill_id, "Dish_ActualPay"),
              bill.ActualPay);
    const auto paid = conn().QueryFirst(
        "SELECT SUM(PayAmount) AS paid FROM H_C_BillPayment WHERE Bill_ID = ?",
        {bill_id});
    EXPECT_EQ(paid->AsMoney("paid"),
              Money::FromYuan(130) + *platform::money::ParseMoney(c.cash));
  }
}

TEST_P(PayedBillsTest, LinesWithoutQuantityAreNamed) {
  testing::TestBill bill = Bill();
  bill.lines[0].Dish_Name = "拍黄瓜";
  bill.lines[0].Dish_Amount = Quantity();
  bill.lines[2].Dish_Name = "米饭";
  // Both a zero and a negative quantity are refused, and each named line appears in the message in
  // order.
  bill.lines[2].Dish_Amount = -Quantity::FromInteger(1);
  testing::InsertBill(conn(), bill);
  WriteIni("134.25", ThreeWays());
  const SettleOutcome outcome = SettleHeadless(Call());
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.Msg, "拍黄瓜 数量 <= 0 ,\r米饭数量 <= 0");
}

TEST_P(PayedBillsTest, ModeOneRecordsTheOnlineOrder) {
  testing::InsertBill(conn(), Bill());
  // With mode 1, one H_C_WxPayedInfo row takes blid from id= and bltable from the call's TableID.
  WriteIni("134.25", ThreeWays(), {"id=WX-778"});
  ASSERT_TRUE(SettleHeadless(Call(kBill, 1)).ok);
  const platform::db::Rows rows =
      conn().Query("SELECT * FROM H_C_WxPayedInfo WHERE billid = ?", {kBill});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].AsText("blid"), "WX-778");
  EXPECT_EQ(rows[0].AsText("bltable"), "A001");
  EXPECT_EQ(rows[0].AsInt("sourceType"), 1);
  EXPECT_EQ(rows[0].AsInt("state"), 1);
}

TEST_P(PayedBillsTest, PaymentsThatAreNoTurnoverLowerTheActualPay) {
  testing::InsertBill(conn(), Bill());
  // The meal ticket of 50 is not counted as turnover. ActualPay and the line totals drop from
  // 134.25 to 84.25, while its payment row keeps 50.
  WriteIni("134.25", {{"0", "现金", "84.25"}, {"6", "餐券", "50"}});
  ASSERT_TRUE(SettleHeadless(Call()).ok);
  const platform::db::Row header = BillRow();
  EXPECT_EQ(header.AsMoney("ActualPay"), Money::FromUnits(842500));
  EXPECT_EQ(testing::SumLines(conn(), kBill, "Dish_ActualPay"),
            Money::FromUnits(842500));
  EXPECT_EQ(conn()
                .QueryFirst("SELECT PayAmount FROM H_C_BillPayment WHERE "
                            "Bill_ID = ? AND PayMode = 6",
                            {kBill})
                ->AsMoney("PayAmount"),
            Money::FromYuan(50));
}

TEST_P(PayedBillsTest, SettlesOnBehalfOfTheCounterThatPrintsTheTable) {
  testing::InsertBill(conn(), Bill());
  WriteIni("134.25", ThreeWays());
  HeadlessCall stranger = Call();
  // KITCHEN is not a counter, so the call is refused and the message names the local computer.
  stranger.LocalComputer = "KITCHEN";
  const SettleOutcome refused = SettleHeadless(stranger);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.Msg,
            "款台设置不正确,请联系管理员设置后登陆.(本机: KITCHEN)");

  // The table's own printing computer decides the counter; the padded name still resolves to
  // counter 2, so surrounding spaces are ignored.
  conn().Execute(
      "UPDATE H_B_Table SET HsPrtBillComputer = ' POS2 ' WHERE Table_ID = "
      "'A001'");
  ASSERT_TRUE(SettleHeadless(Call()).ok);
  EXPECT_EQ(BillRow().AsInt("PayBillComputer_ID"), 2);
}

TEST_P(PayedBillsTest, AMemberBillLeavesAPointsRecordAndWakesTheUploader) {
  conn().Execute(
      "UPDATE H_S_Character SET Selected = 1 WHERE Character_ID = 'SP16'");
  conn().Execute("UPDATE H_S_VipInf SET jffs = 0, jfbz = 80 WHERE ID = 1");
  testing::TestBill bill = Bill();
  bill.CardType = 4;
  bill.BillParameter = 4;
  bill.DstCard_ID = "800001";
  bill.Guest_ID = "G0001";
  testing::InsertBill(conn(), bill);
  // Cash, WeiXin and AliPay earn points; the meal ticket does not.
  WriteIni("134.25", {{"4", "微信", "84.25"}, {"6", "餐券", "50"}});
  ASSERT_TRUE(SettleHeadless(Call()).ok);
  const platform::db::Rows records =
      conn().Query("SELECT * FROM H_S_WshJfRecord WHERE billid = ?", {kBill});
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].AsInt("jflx"), 0);
  EXPECT_EQ(records[0].AsMoney("wshXfje"), Money::FromUnits(842500));
  EXPECT_EQ(records[0].AsText("cardID"), "800001");
  EXPECT_EQ(records[0].AsText("uid"), "G0001");
  EXPECT_EQ(records[0].AsInt("payComputerID"), 1);
  EXPECT_EQ(records[0].AsInt("state"), -1);
  // The uploader wake-up file for counter 2, holding one timestamp line.
  std::ifstream wake(db_->dir() / "WkUp" / "CallWSH" / "2.txt");
  std::string line;
  ASSERT_TRUE(std::getline(wake, line));
  EXPECT_EQ(line.size(), 20u) << line;  // "YYYY-MM-DD hh:mm:ss" and CR
}

// Settles from the calling threads at once, each with a PayBill.ini of its
// own folder; returns their outcomes.
std::vector<SettleOutcome> SettleAtOnce(
    const std::vector<HeadlessCall>& calls) {
  // Each thread arrives and waits, so no settlement starts until every thread exists, which lets
  // the calls overlap.
  std::latch start(static_cast<std::ptrdiff_t>(calls.size()));
  // Sized in advance, so each thread writes only its own slot; the joins finish those writes
  // before the vector is returned and keep start and outcomes alive while the threads run.
  std::vector<SettleOutcome> outcomes(calls.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      outcomes[i] = SettleHeadless(calls[i]);
    });
  }
  for (std::thread& thread : threads) thread.join();
  return outcomes;
}

TEST_P(PayedBillsTest, TwoSettlementsOfOneBillAtOnceSettleItOnce) {
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    // A fresh bill each round, with two files in separate folders so the two calls do not share
    // one PayBill.ini.
    const std::string bill_id = "2406010020" + std::to_string(round);
    testing::InsertBill(conn(), Bill(bill_id));
    std::vector<HeadlessCall> calls;
    for (const char* folder : {"one", "two"}) {
      HeadlessCall call = Call(bill_id);
      call.AppDir = db_->dir() / folder;
      testing::WritePayBillIni(call.AppDir, bill_id, "134.25", ThreeWays());
      calls.push_back(call);
    }
    const std::vector<SettleOutcome> outcomes = SettleAtOnce(calls);
    // Exactly one of the two wins. The loser sees the bill as changed or no longer open, and only
    // the winner's three payment rows remain.
    EXPECT_NE(outcomes[0].ok, outcomes[1].ok)
        << outcomes[0].Msg << " / " << outcomes[1].Msg;
    for (const SettleOutcome& outcome : outcomes) {
      if (outcome.ok) continue;
      const std::set<std::string> refusals = {
          "账单 " + bill_id + " 已改变,请重新汇总后结账.",
          "单据 " + bill_id + " 未开台或者已结帐."};
      EXPECT_TRUE(refusals.count(outcome.Msg)) << outcome.Msg;
    }
    EXPECT_EQ(testing::CountRows(conn(), "H_C_BillPayment", "Bill_ID", bill_id),
              3);
    // Each round's winner takes the next serial of the same day, so the serial is round + 1.
    EXPECT_EQ(BillRow(bill_id).AsInt("Lsh"), round + 1);
  }
}

TEST_P(PayedBillsTest, TwoFirstSettlementsOfADayAtOnceGetDistinctSerials) {
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    // With no serial row for the day, both calls must create the day's first serial at the same
    // moment; they get 1 and 2 in either order.
    conn().Execute("DELETE FROM H_C_ArchivesBillIndex");  // a new day
    std::vector<HeadlessCall> calls;
    for (int i = 0; i < 2; ++i) {
      const std::string bill_id =
          "240601003" + std::to_string(round) + std::to_string(i);
      testing::InsertBill(conn(), Bill(bill_id));
      HeadlessCall call = Call(bill_id);
      call.AppDir = db_->dir() / bill_id;
      testing::WritePayBillIni(call.AppDir, bill_id, "134.25", ThreeWays());
      calls.push_back(call);
    }
    const std::vector<SettleOutcome> outcomes = SettleAtOnce(calls);
    ASSERT_TRUE(outcomes[0].ok) << outcomes[0].Msg;
    ASSERT_TRUE(outcomes[1].ok) << outcomes[1].Msg;
    EXPECT_EQ((std::set<std::int64_t>{BillRow(calls[0].BillID).AsInt("Lsh"),
                                      BillRow(calls[1].BillID).AsInt("Lsh")}),
              (std::set<std::int64_t>{1, 2}));
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, PayedBillsTest,
                         ::testing::Values(Backend::kSqlite,
                                           Backend::kPostgresql),
                         [](const auto& info) {
                           // Names each instantiation after its backend in the test output.
                           return common::testing::BackendName(info.param);
                         });

// A change by another program while the settlement runs: the settlement
// waits for it, finds the bill changed and writes nothing.
TEST(PayedBillsChangeTest, ABillChangedWhileItSettlesIsRefused) {
  // PostgreSQL only, because the test relies on pg_backend_pid and pg_blocking_pids.
  const auto db = common::testing::DemoDatabase::Make(Backend::kPostgresql);
  if (!db) GTEST_SKIP() << "QV_TEST_PG is not set";
  platform::db::Connection conn = db->Open();
  testing::InsertBill(conn, testing::PlainBill(kBill, 10));
  testing::WritePayBillIni(db->dir(), kBill, "134.25",
                           {{"0", "现金", "134.25"}});
  const std::string before =
      testing::TablesText(conn, testing::SettlementTables());

  platform::db::Connection other = db->Open();
  other.Begin();
  // The uncommitted update holds the bill header's row lock and a new guid until Commit below.
  other.Execute(
      "UPDATE H_C_BillInfo SET Bill_Guidcode = '{re-totalled}' WHERE "
      "Bill_ID = ?",
      {kBill});
  const int other_pid = static_cast<int>(
      other.QueryFirst("SELECT pg_backend_pid() AS pid")->AsInt("pid"));

  // Built by hand with the default mode 2; only one folder and one file are involved.
  HeadlessCall call;
  call.BillID = kBill;
  call.TableID = "A001";
  call.ConnStr = db->connection_string();
  call.AppDir = db->dir();
  call.LocalComputer = "POS1";
  SettleOutcome outcome;
  std::thread settler([&] { outcome = SettleHeadless(call); });
  // Wait until the settlement is blocked by the other program's change.
  bool blocked = false;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Polls until some backend lists the other connection as its blocker, or 60 seconds pass; being
  // blocked means the settlement has reached the bill row.
  while (!blocked && std::chrono::steady_clock::now() < deadline) {
    blocked = conn.QueryFirst(
                      "SELECT COUNT(*) AS n FROM pg_stat_activity WHERE "
                      "? = ANY(pg_blocking_pids(pid))",
                      {other_pid})
                  ->AsInt("n") > 0;
    if (!blocked) std::this_thread::yield();
  }
  // Releasing the lock lets the settlement see the new guid and refuse.
  other.Commit();
  settler.join();
  // Checked after the join, so the thread is always joined before a failed assertion returns.
  ASSERT_TRUE(blocked);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.Msg, "账单 24060100001 已改变,请重新汇总后结账.");
  // Restores the guid recorded in `before`, so the snapshot comparison tests only what the
  // settlement wrote.
  conn.Execute(
      "UPDATE H_C_BillInfo SET Bill_Guidcode = "
      "'{00000000-0000-0000-0000-000000000001}' WHERE Bill_ID = ?",
      {kBill});
  EXPECT_EQ(testing::TablesText(conn, testing::SettlementTables()), before);
}

}  // namespace
}  // namespace backoffice::checkout
