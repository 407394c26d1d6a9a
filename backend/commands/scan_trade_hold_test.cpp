// A scan at a counter whose outcome nobody knows holds its bill for the
// handhelds too. The real checkout form charges the guest's code against a
// loopback platform and is gone before the platform's answer came; the
// handheld's ZFJZ is refused, totalling and paying nothing, until the
// counter's 停止等待 has asked the platform. Then the handheld settles what is
// left.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "backend/commands/back_end_fixture.h"
#include "backend/service/scan_trade_command.h"
#include "backoffice/checkout/checkout_companions_fake.h"
#include "backoffice/checkout/checkout_test_bills.h"
#include "backoffice/checkout/member_platform_fakes.h"
#include "backoffice/checkout/pay_bill_form.h"
#include "backoffice/common/data/scan_trade_record.h"
#include "backoffice/common/data/scan_trades.h"
#include "backoffice/common/online/scan_release.h"
#include "platform/money/money.h"
#include "platform/prompt/prompts_fake.h"

namespace backend {
namespace {

using backoffice::checkout::PayPage;
using backoffice::checkout::TFrm_PayBill;
using backoffice::checkout::testing::FakeClock;
using backoffice::checkout::testing::FieldOf;
using backoffice::checkout::testing::Pairs;
using backoffice::checkout::testing::ScriptedPeer;
using platform::db::Backend;
using platform::db::Connection;
using testing::BackEndFixture;
using testing::CheckoutPayRequest;
using testing::Dish;
using testing::OrderRequest;
using Lines = std::vector<std::string>;

class ScanTradeHoldTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    f_ = BackEndFixture::Make(GetParam(), [](Connection& conn) {
      conn.Execute(
          "UPDATE H_S_WxDc SET apiNo = 'M1', apiKey = 'DCKEY' WHERE ID = 1");
    });
    if (!f_) GTEST_SKIP() << "QV_TEST_PG is not set";
    conn_.emplace(f_->Open());
    ASSERT_EQ(BackEndFixture::Text(f_->Login("1", "0001", "1234"))[1],
              "1 登录成功");
    std::filesystem::create_directories(f_->dir() / "SystemSet");
    std::ofstream(f_->dir() / "SystemSet" / "LocalSysInfo.ini", std::ios::app)
        << "\r\n[Dc78]\r\nApiUrl=" << dc78_.base_url() << "\r\n";
    settings_.AppDir = f_->dir();
    settings_.CashierID = "0001";
    settings_.CashierName = "张三";
    settings_.LocalComputer = "POS1";
  }

  // Opens `desk` from the handheld with 2 x 38 + 12.50 = 88.50 ordered;
  // the bill is the one the counter and the handheld settle.
  void OpenBill(const std::string& desk) {
    ASSERT_EQ(BackEndFixture::Text(f_->OpenTable("1", desk, 4, "0001"))[1],
              "开台成功!");
    ASSERT_EQ(BackEndFixture::Text(f_->Send(
                  OrderRequest("1", desk, "12:00:00",
                               {Dish("02101").Qty("2"), Dish("01101")})))[1],
              "点菜成功!");
    desk_ = desk;
    bill_id_ = conn_
                   ->QueryFirst(
                       "SELECT Bill_ID FROM H_C_BillInfo WHERE Table_ID = ? "
                       "AND CurrentStatus = 0",
                       {desk})
                   ->AsText(0);
  }

  // The counter's checkout of the bill.
  TFrm_PayBill& Checkout() {
    form_ = std::make_unique<TFrm_PayBill>(
        backoffice::checkout::CheckoutServices{.settings = settings_,
                                               .conn = *conn_,
                                               .prompts = prompts_,
                                               .companions = companions_,
                                               .clock = clock_,
                                               .query = nullptr,
                                               .print = nullptr});
    form_->CreateForBill(bill_id_, 2);
    return *form_;
  }

  // The checkout runs at counter 2, from its own program folder.
  void AtCounter2() {
    const std::filesystem::path counter2 = f_->dir() / "counter2";
    std::filesystem::create_directories(counter2 / "SystemSet");
    std::ofstream(counter2 / "SystemSet" / "LocalSysInfo.ini")
        << "[Dc78]\r\nApiUrl=" << dc78_.base_url() << "\r\n";
    settings_.AppDir = counter2;
    settings_.LocalComputer = "POS2";
  }

  // The counter charges 30.00 of the bill by the guest's scanned code.
  TFrm_PayBill& ScanAtCounter() {
    TFrm_PayBill& form = Checkout();
    const auto& names = form.state().pay_mode_names;
    form.cmbxTypeChange(static_cast<int>(
        std::find(names.begin(), names.end(), "扫码支付") - names.begin()));
    form.cmbxTypeExit();
    form.edtPayMoneyChange("30.00");
    form.edtScanChange("134");
    form.edtScanKeyDown(13);
    return form;
  }

  Lines Pay(const std::string& amount) {
    return BackEndFixture::Text(
        f_->Send(CheckoutPayRequest("1", desk_, amount, {{"Cash", amount}})));
  }
  std::int64_t Count(const std::string& sql) {
    return conn_->QueryFirst(sql, {bill_id_})->AsInt(0);
  }

  std::unique_ptr<BackEndFixture> f_;
  std::optional<Connection> conn_;
  std::string desk_;
  std::string bill_id_;
  backoffice::common::ModuleSettings settings_;
  platform::prompt::FakePrompts prompts_;
  backoffice::checkout::testing::ScriptedCompanions companions_;
  FakeClock clock_;
  ScriptedPeer dc78_;
  std::unique_ptr<TFrm_PayBill> form_;
};

TEST_P(ScanTradeHoldTest, AHandheldSettlesNothingWhileACountersScanIsUnknown) {
  struct Case {
    const char* why;
    const char* query;  // the platform's word when the stop asks
    std::size_t cancels;
    const char* desk;
    const char* rest;  // what the handheld then pays in cash
  };
  const Case cases[] = {
      {"the guest had paid: booked, the handheld pays the rest",
       R"({"status":1,"payid":"P5","trid":"T5","type":"wx"})", 0, "A001",
       "58.5"},
      {"the guest had not: closed, the handheld pays it all",
       R"({"status":0,"state":"WAIT"})", 1, "A002", "88.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    OpenBill(c.desk);
    dc78_.Script("/Api/cash_code_pay",
                 {{502, "<html>Bad Gateway</html>", "text/html"}});
    dc78_.Script("/Api/cash_pay_query", {{200, c.query}});
    dc78_.Script("/Api/cash_cancel_pay", {{200, R"({"status":1})"}});
    const std::size_t cancels = dc78_.Sent("/Api/cash_cancel_pay").size();
    {
      TFrm_PayBill& form = ScanAtCounter();
      ASSERT_TRUE(form.state().scan.btnScanStop_visible);
      form_.reset();  // gone, its charge unanswered
    }

    const std::size_t calls = f_->libraries().calls().size();
    EXPECT_EQ(
        Pay("88.5"),
        (Lines{"ZFJZ 1", desk_ + "结账失败,扫码收款 30.00 (交易号 " + bill_id_ +
                             ") 结果未知,请在款台扫码支付页按停止等待"
                             "确认后再结账."}));
    // Refused before anything was totalled or handed to the library.
    EXPECT_EQ(f_->libraries().calls().size(), calls);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM H_C_BillPayment WHERE Bill_ID = ?"),
              0);
    EXPECT_EQ(Count("SELECT CurrentStatus FROM H_C_BillInfo WHERE Bill_ID = ?"),
              0);

    TFrm_PayBill& form = Checkout();
    ASSERT_EQ(form.state().page, PayPage::kScanPay);
    form.btnScanStopClick();
    EXPECT_FALSE(form.state().scan.btnScanStop_visible);
    EXPECT_EQ(FieldOf(Pairs(dc78_.Sent("/Api/cash_pay_query").back().query()),
                      "bzid"),
              bill_id_);
    EXPECT_EQ(dc78_.Sent("/Api/cash_cancel_pay").size() - cancels, c.cancels);
    form.btnCancel1Click();
    form.FormClose();
    ASSERT_TRUE(form.state().closed);
    form_.reset();

    EXPECT_EQ(Pay(c.rest), (Lines{"ZFJZ 1", "结账成功！"}));
    EXPECT_EQ(Count("SELECT CurrentStatus FROM H_C_BillInfo WHERE Bill_ID = ?"),
              1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM H_C_BillPayment WHERE Bill_ID = ? "
                    "AND PayModeParam = 30 AND Remark = 'P5'"),
              c.cancels == 0 ? 1 : 0);
    EXPECT_EQ(dc78_.Sent("/Api/cash_code_pay").size(),
              static_cast<std::size_t>(&c - cases + 1));
  }
}

// One platform trade, one bill: the payid of a counter's scan and the order
// id of a handheld's code payment name the same trade at the platform, so a
// trade one bill booked is refused on another, whichever booked it first,
// and nothing is booked.
TEST_P(ScanTradeHoldTest, APlatformTradeBookedOnOneBillIsRefusedOnAnother) {
  // A handheld settles A001 with the trade P7; the platform then answers a
  // counter's scan of A002 with P7.
  OpenBill("A001");
  const std::string first = bill_id_;
  EXPECT_EQ(BackEndFixture::Text(f_->Send(CheckoutPayRequest(
                "1", desk_, "88.5", {{"WeiXin", "88.5", "P7"}}))),
            (Lines{"ZFJZ 1", "结账成功！"}));
  OpenBill("A002");
  dc78_.Script("/Api/cash_code_pay",
               {{200, R"({"status":1,"payid":"P7","trid":"T7","type":"wx"})"}});
  {
    TFrm_PayBill& form = ScanAtCounter();
    EXPECT_NE(
        form.state().scan.lbOptInfo.find("付款号 P7 (账单 " + first + ")"),
        std::string::npos)
        << form.state().scan.lbOptInfo;
    EXPECT_EQ(form.FPaidAmount(), platform::money::Money());
    form_.reset();
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM H_C_BillPayment WHERE Bill_ID = ?"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM H_C_ScanTrade WHERE Bill_ID = ? AND "
                  "TradeState = 1"),
            0);

  // A counter's scan of A003 books P5; a handheld then names P5 for the
  // next guests of A001.
  OpenBill("A003");
  const std::string scanned = bill_id_;
  dc78_.Script("/Api/cash_code_pay",
               {{200, R"({"status":1,"payid":"P5","trid":"T5","type":"wx"})"}});
  {
    TFrm_PayBill& form = ScanAtCounter();
    ASSERT_EQ(form.FPaidAmount(), platform::money::Money::FromYuan(30));
    form_.reset();
  }
  OpenBill("A001");
  ASSERT_NE(bill_id_, first);
  const std::size_t calls = f_->libraries().calls().size();
  EXPECT_EQ(BackEndFixture::Text(f_->Send(CheckoutPayRequest(
                "1", desk_, "88.5", {{"WeiXin", "88.5", "P5"}}))),
            (Lines{"ZFJZ 1", "A001结账失败,付款 P5 已用于账单 " + scanned +
                                 ",请顾客重新付款."}));
  EXPECT_EQ(f_->libraries().calls().size(), calls);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM H_C_BillPayment WHERE Bill_ID = ?"), 0);
  EXPECT_EQ(Count("SELECT CurrentStatus FROM H_C_BillInfo WHERE Bill_ID = ?"),
            0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM H_C_CodePayUse WHERE Bill_ID = ?"), 0);
}

// A previous build's checkout at counter 1 left a scan of unknown outcome in
// its own folder's OptFile/ScanPay.ini. The first start of a program of this
// build on that folder (here the back-end's) takes it into the database:
// counter 2, whose folder never held it, opens the bill first and finds it
// held, and a handheld's settlement is refused.
TEST_P(ScanTradeHoldTest, APreviousBuildsScanRecordHoldsTheBillAtEveryCounter) {
  f_.reset();
  f_ = BackEndFixture::Make(
      GetParam(),
      [](Connection& conn) {
        backoffice::checkout::testing::TestBill bill;
        bill.Bill_ID = "24060100009";
        bill.Table_ID = "A003";
        bill.IfBillChecked = false;
        bill.lines = {backoffice::checkout::testing::TestLine{}};
        backoffice::checkout::testing::InsertBill(conn, bill);
        conn.Execute("UPDATE H_B_Table SET UseState = 1 WHERE Table_ID = ?",
                     {std::string("A003")});
      },
      [](const std::filesystem::path& counter1) {
        std::filesystem::create_directories(counter1 / "OptFile");
        std::ofstream(counter1 / "OptFile" / "ScanPay.ini")
            << "[24060100009]\r\namt=30.00\r\nsent=2024-06-01 08:05:00\r\n"
               "payid=\r\n";
      });
  conn_.emplace(f_->Open());
  bill_id_ = "24060100009";
  desk_ = "A003";
  EXPECT_TRUE(backoffice::common::ScanTradeRecord(f_->dir()).All().empty());

  AtCounter2();
  {
    TFrm_PayBill& form = Checkout();
    EXPECT_EQ(form.state().page, PayPage::kScanPay);
    EXPECT_TRUE(form.state().scan.btnScanStop_visible);
    EXPECT_EQ(form.state().scan.lbOptInfo,
              "支付结果未知,上次收款 30.00 于 2024-06-01 08:05:00 "
              "发出后未得到结果,请按停止等待确认,交易号 24060100009");
    form_.reset();
  }
  ASSERT_EQ(BackEndFixture::Text(f_->Login("1", "0001", "1234"))[1],
            "1 登录成功");
  EXPECT_EQ(Pay("30"),
            (Lines{"ZFJZ 1",
                   "A003结账失败,扫码收款 30.00 (交易号 24060100009) "
                   "结果未知,请在款台扫码支付页按停止等待确认后再结账."}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM H_C_BillPayment WHERE Bill_ID = ?"), 0);
  EXPECT_TRUE(dc78_.Sent("/Api/cash_code_pay").empty());
}

// A site upgrading counter by counter: counter 1's earlier checkout left a
// scan of unknown outcome for A003's bill in its own program folder, and
// one for A004's, which counter 2 settled in cash before the step reached
// counter 1. The README's step for each other counter's folder
// (QvHandSet --start-step FOLDER) takes them in: A003's bill is then held
// everywhere, counter 2 opening it first included; A004's trade is ended
// with a record that waits for a person, never left holding a settled bill.
TEST_P(ScanTradeHoldTest,
       AnOldScanInACountersOwnFolderHoldsItsBillAfterTheStep) {
  f_.reset();
  f_ = BackEndFixture::Make(GetParam(), [](Connection& conn) {
    for (const auto& [bill_id, table] :
         {std::pair{"24060100009", "A003"}, std::pair{"24060100010", "A004"}}) {
      backoffice::checkout::testing::TestBill bill;
      bill.Bill_ID = bill_id;
      bill.Table_ID = table;
      bill.IfBillChecked = false;
      bill.lines = {backoffice::checkout::testing::TestLine{}};
      backoffice::checkout::testing::InsertBill(conn, bill);
      conn.Execute("UPDATE H_B_Table SET UseState = 1 WHERE Table_ID = ?",
                   {std::string(table)});
    }
    conn.Execute(
        "INSERT INTO H_S_Privilege (OperateID, ModuleID, OperateType, Pr_A) "
        "VALUES ('9999', 'SMSF', 1, 1)");
  });
  if (!f_) GTEST_SKIP() << "QV_TEST_PG is not set";
  conn_.emplace(f_->Open());
  std::filesystem::create_directories(f_->dir() / "SystemSet");
  std::ofstream(f_->dir() / "SystemSet" / "handSet.ini")
      << "[HandSetInfo]\r\nConnString=" << f_->settings().ConnString << "\r\n";
  const std::filesystem::path counter1 = f_->dir() / "counter1";
  std::filesystem::create_directories(counter1 / "OptFile");
  std::filesystem::create_directories(counter1 / "SystemSet");
  std::ofstream(counter1 / "SystemSet" / "handSet.ini")
      << "[HandSetInfo]\r\nComputerName=POS1\r\n";
  std::ofstream(counter1 / "OptFile" / "ScanPay.ini")
      << "[24060100009]\r\namt=30.00\r\nsent=2024-06-01 08:05:00\r\n"
         "payid=\r\n[24060100010]\r\namt=20.00\r\nsent=2024-06-01 "
         "08:06:00\r\npayid=P-OLD\r\n";
  ASSERT_EQ(BackEndFixture::Text(f_->Login("1", "0001", "1234"))[1],
            "1 登录成功");
  // Counter 2 settles A004 in cash before the step.
  desk_ = "A004";
  bill_id_ = "24060100010";
  ASSERT_EQ(Pay("38"), (Lines{"ZFJZ 1", "结账成功！"}));

  const auto run = [&](std::vector<const char*> args, const std::string& typed,
                       std::string& out) {
    args.insert(args.begin(), "QvHandSet");
    std::istringstream in(typed);
    std::ostringstream written;
    const std::optional<int> status =
        ScanTradeCommand(static_cast<int>(args.size()), args.data(), f_->dir(),
                         in, written, written);
    out = written.str();
    return status.value_or(-1);
  };
  std::string out;
  // A copy whose record the service's user cannot read holds nothing: the
  // step fails, and says why, before anything is taken in.
  const std::filesystem::path unreadable = f_->dir() / "counter3";
  std::filesystem::create_directories(unreadable / "OptFile" / "ScanPay.ini");
  EXPECT_EQ(run({"--start-step", unreadable.c_str()}, "", out), 1) << out;
  EXPECT_NE(out.find("ScanPay.ini"), std::string::npos) << out;
  EXPECT_EQ(out.find("启动步骤已完成"), std::string::npos) << out;
  ASSERT_EQ(run({"--start-step", counter1.c_str()}, "", out), 0) << out;
  EXPECT_TRUE(backoffice::common::ScanTradeRecord(counter1).All().empty());
  EXPECT_NE(out.find("扫码收款 20.00 (交易号 24060100010) 结果未知时账单 "
                     "24060100010 已另行结账"),
            std::string::npos)
      << out;

  // A003: held at counter 2, which opens it first, and for the handheld.
  desk_ = "A003";
  bill_id_ = "24060100009";
  AtCounter2();
  {
    TFrm_PayBill& form = Checkout();
    EXPECT_EQ(form.state().page, PayPage::kScanPay);
    form.btnOkClick();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM H_C_BillPayment WHERE Bill_ID = ?"),
              0);
    form_.reset();
  }
  EXPECT_EQ(Pay("30"),
            (Lines{"ZFJZ 1",
                   "A003结账失败,扫码收款 30.00 (交易号 24060100009) "
                   "结果未知,请在款台扫码支付页按停止等待确认后再结账."}));
  const auto trade = backoffice::common::FindScanTrade(*conn_, "24060100009");
  ASSERT_TRUE(trade);
  EXPECT_EQ(trade->CounterComputer_ID, 1);  // counter 1's, POS1

  // A004: ended with a record that waits for a person, listed as such.
  const auto settled =
      backoffice::common::FindScanRelease(*conn_, "24060100010");
  ASSERT_TRUE(settled);
  EXPECT_TRUE(settled->BillSettled);
  EXPECT_EQ(settled->ReleasePlace, "启动步骤");
  EXPECT_EQ(
      backoffice::common::FindScanTrade(*conn_, "24060100010")->TradeState,
      backoffice::common::ScanTradeState::kReleased);
  ASSERT_EQ(backoffice::common::ListWaitingScanReleases(*conn_).size(), 1u);
  ASSERT_EQ(run({"--scan-trades"}, "", out), 0) << out;
  EXPECT_NE(out.find("启动步骤 \"扫码结果未知时账单已另行结账\" "
                     "账单已另行结账(须核对平台账单,平台已收款则退款)"),
            std::string::npos)
      << out;
  ASSERT_EQ(run({"--mark-scan", "24060100010", "booked", "9999",
                 "平台账单无此笔,已核对"},
                "8888\n", out),
            0)
      << out;
  EXPECT_TRUE(backoffice::common::ListWaitingScanReleases(*conn_).empty());
}

// The bill of an open scan was settled another way just before an operator
// releases the scan, and the platform now says it was paid: the trade ends
// with a record that names the operator and their reason, and tells that
// the guest paid twice, to refund.
TEST_P(ScanTradeHoldTest, APaidScanOfASettledBillEndsInTheOperatorsName) {
  conn_->Execute(
      "INSERT INTO H_S_Privilege (OperateID, ModuleID, OperateType, Pr_A) "
      "VALUES ('9999', 'SMSF', 1, 1)");
  OpenBill("A001");
  const auto now = *platform::db::MakeDateTime(2024, 6, 1, 22, 0, 0);
  (void)backoffice::common::OpenScanTrade(
      *conn_, bill_id_, platform::money::Money::FromYuan(30), now, 1);
  conn_->Execute("UPDATE H_C_BillInfo SET CurrentStatus = 1 WHERE Bill_ID = ?",
                 {bill_id_});
  dc78_.Script("/Api/cash_pay_query",
               {{200, R"({"status":1,"payid":"P5","trid":"T5","type":"wx"})"}});
  const std::string said = backoffice::common::ReleaseScanTradeByHand(
      *conn_, f_->dir(), bill_id_, "9999", "8888", "平台无应答,已收现金", now);
  const auto release = backoffice::common::FindScanRelease(*conn_, bill_id_);
  ASSERT_TRUE(release);
  EXPECT_EQ(release->ReleasedBy, "9999");
  EXPECT_EQ(release->Reason, "平台无应答,已收现金");
  EXPECT_TRUE(release->BillSettled);
  EXPECT_TRUE(release->LatePaid);
  EXPECT_EQ(said, "扫码收款 30.00 (交易号 " + bill_id_ + ") 结果未知时账单 " +
                      bill_id_ +
                      " 已另行结账 (2024-06-01 22:00:00 由 9999 结束),"
                      "平台现报已付款 (付款号 P5),客户已重复付款,"
                      "请对照平台账单退款.");
}

// A released scan the platform reported paid later waits for a person: the
// service names it in its run list at every start until it is marked.
TEST_P(ScanTradeHoldTest, ALatePaidScanIsNamedAtEveryStartUntilMarked) {
  bool marked = false;
  const auto released = [&marked](Connection& conn) {
    conn.Execute(
        "INSERT INTO H_S_Privilege (OperateID, ModuleID, OperateType, Pr_A) "
        "VALUES ('9999', 'SMSF', 1, 1)");
    const auto now = *platform::db::MakeDateTime(2024, 6, 1, 22, 0, 0);
    const backoffice::common::ScanTrade trade =
        backoffice::common::OpenScanTrade(
            conn, "24060100007", platform::money::Money::FromYuan(30), now, 1);
    (void)backoffice::common::ReleaseScanTrade(conn, trade.Trade_No, "9999",
                                               "平台无应答", "POS1", now);
    ASSERT_TRUE(backoffice::common::RecordLateScanPaid(conn, trade.Trade_No,
                                                       "P9", "T9", now));
    if (marked) {
      (void)backoffice::common::MarkScanRelease(
          conn, trade.Trade_No, "refunded", "9999", "已退款", now);
    }
  };
  const auto named = [&] {
    for (const auto& row : f_->run_list().rows()) {
      if (row.text.find("扫码收款 30.00 (交易号 24060100007) 已于 "
                        "2024-06-01 22:00:00 由 9999 释放,平台现报已付款 "
                        "(付款号 P9),未入账,请对照平台账单退款或补记. "
                        "处理后: QvHandSet --mark-scan 24060100007") == 0) {
        return true;
      }
    }
    return false;
  };
  f_.reset();
  f_ = BackEndFixture::Make(GetParam(), released);
  EXPECT_TRUE(named());
  // Marked refunded: the next start names it no more.
  marked = true;
  f_.reset();
  f_ = BackEndFixture::Make(GetParam(), released);
  EXPECT_FALSE(named());
}

// Counter 2 (this build) charged the bill under its first number, the bill
// number, and the charge was refused. Counter 1's folder still holds a
// previous build's charge sent under the same number: the platform knows it
// by that number only, so it cannot go into the database under another. The
// record stays in the folder and the run list names the bill and the record;
// nothing claims it was taken in.
TEST_P(ScanTradeHoldTest, AnOldScanRecordWhoseNumberANewScanTookIsKept) {
  f_.reset();
  f_ = BackEndFixture::Make(
      GetParam(),
      [](Connection& conn) {
        backoffice::checkout::testing::TestBill bill;
        bill.Bill_ID = "24060100009";
        bill.Table_ID = "A003";
        bill.IfBillChecked = false;
        bill.lines = {backoffice::checkout::testing::TestLine{}};
        backoffice::checkout::testing::InsertBill(conn, bill);
        const backoffice::common::ScanTrade fresh =
            backoffice::common::OpenScanTrade(
                conn, "24060100009", platform::money::Money::FromYuan(30),
                *platform::db::MakeDateTime(2024, 6, 1, 12, 0, 0), 2);
        ASSERT_EQ(fresh.Trade_No, "24060100009");
        ASSERT_TRUE(backoffice::common::EndScanTrade(
            conn, fresh.Trade_No, backoffice::common::ScanTradeState::kClosed,
            ""));
      },
      [](const std::filesystem::path& counter1) {
        std::filesystem::create_directories(counter1 / "OptFile");
        std::ofstream(counter1 / "OptFile" / "ScanPay.ini")
            << "[24060100009]\r\namt=30.00\r\nsent=2024-06-01 08:05:00\r\n"
               "payid=P-OLD\r\n";
      });
  conn_.emplace(f_->Open());
  bill_id_ = "24060100009";

  const std::vector<backoffice::common::PendingScanTrade> kept =
      backoffice::common::ScanTradeRecord(f_->dir()).All();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].bill_id, "24060100009");
  EXPECT_EQ(kept[0].payid, "P-OLD");
  Lines texts;
  for (const auto& row : f_->run_list().rows()) texts.push_back(row.text);
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "扫码收款记录 24060100009 (OptFile/ScanPay.ini: 金额 "
                      "30.00, 发出于 2024-06-01 08:05:00, 付款号 P-OLD) "
                      "未转入数据库: 交易号 24060100009 "
                      "已被另一笔扫码收款占用,记录保留;账单 24060100009 "
                      "可能已扣款,请对照平台账单核实后处理."),
            texts.end())
      << ::testing::PrintToString(texts);
  for (const std::string& text : texts) {
    EXPECT_EQ(text.find("已转入数据库"), std::string::npos) << text;
  }
  // Counter 2's trade is left as it was.
  const auto trade = backoffice::common::FindScanTrade(*conn_, "24060100009");
  ASSERT_TRUE(trade);
  EXPECT_EQ(trade->TradeState, backoffice::common::ScanTradeState::kClosed);
  EXPECT_EQ(trade->PayID, "");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM H_C_ScanTrade WHERE Bill_ID = ?"), 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, ScanTradeHoldTest,
                         ::testing::Values(Backend::kSqlite,
                                           Backend::kPostgresql),
                         [](const auto& info) {
                           return backoffice::common::testing::BackendName(
                               info.param);
                         });

}  // namespace
}  // namespace backend
