// The checkout form's platform pages, headless on the demo restaurant: the
// member platform over TLS, the online member card and scan-to-pay over
// plain HTTP, each a loopback fake answering from a script; scan-to-pay's
// wait driven by a clock the test sets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "backoffice/checkout/checkout_companions_fake.h"
#include "backoffice/checkout/checkout_test_bills.h"
#include "backoffice/checkout/member_platform_fakes.h"
#include "backoffice/checkout/pay_bill_form.h"
#include "backoffice/common/data/demo_database.h"
#include "backoffice/common/data/scan_trade_record.h"
#include "backoffice/common/data/scan_trades.h"
#include "platform/core/error.h"
#include "platform/files/ini_file.h"
#include "platform/money/money_text.h"
#include "platform/prompt/prompts_fake.h"

namespace backoffice::checkout {
namespace {

using platform::money::Money;
using platform::net::FakeHttpAnswer;
using platform::prompt::FakePrompts;
using testing::FakeClock;
using testing::FieldOf;
using testing::Fields;
using testing::Pairs;
using testing::Pki;
using testing::ScriptedPeer;

// Key code passed to the KeyDown handlers to stand for Enter. In these tests Enter on the scan
// field sends the charge, and Enter on the amount or card field submits that entry.
constexpr int kEnter = 13;

// Fixture shared by every test. Each test gets a fresh demo database and its connection, cashier
// settings, recording prompts, scripted companions, a clock the test moves by hand and a scripted
// member platform. Open builds the checkout form from all of these. form_ holds the single current
// form, and codes_ feeds the member-code dialog.
class MemberPagesTest : public ::testing::Test {
 protected:
  // Override point for the database kind. The plain fixture always uses SQLite, and ScanRecordTest
  // returns its test parameter here instead.
  virtual platform::db::Backend backend() const {
    return platform::db::Backend::kSqlite;
  }

  // Order matters here: the database must exist before the connection, the settings directory and
  // the bill can be set up, and the settings file is written last so it lands in that database's
  // directory.
  void SetUp() override {
    db_ = common::testing::DemoDatabase::Make(backend());
    // When no database can be made for the backend, the test is skipped rather than failed. The
    // message names QV_TEST_PG as the reason.
    if (!db_) GTEST_SKIP() << "QV_TEST_PG is not set";
    // The connection lives in an optional so it can be built only after the database exists.
    conn_.emplace(db_->Open());
    settings_.AppDir = db_->dir();
    settings_.CashierID = "0001";
    settings_.CashierName = "张三";
    settings_.LocalComputer = "POS1";
    // Puts in the bill data the tests open. Later requests show B1 on table A001, with 88.00 open
    // for the cash page.
    testing::PreparePlatformBill(*conn_);
    // With nothing extra, the settings hold only the [Dc78] section, so scan-to-pay talks to the
    // scripted peer.
    WriteSettings("");
  }

  // Opening the stream truncates the file, so each call replaces the whole file. A `more` passed
  // earlier does not survive a later call with "". Lines end in CRLF, and ApiUrl always points at
  // the fake.
  void WriteSettings(const std::string& more) {
    std::filesystem::create_directories(db_->dir() / "SystemSet");
    std::ofstream(db_->dir() / "SystemSet" / "LocalSysInfo.ini")
        << "[Dc78]\r\nApiUrl=" << dc78_.base_url() << "\r\n"
        << more;
  }

  // A new form is built before the assignment destroys the previous one, so for a moment two forms
  // share the connection. A bill of "" opens the form without a bill; the cashier then picks one
  // by typing a table.
  TFrm_PayBill& Open(const char* bill = "B1") {
    // The member_code service stands in for the dialog that asks for a member code. It answers
    // from codes_ instead of waiting for a cashier.
    form_ = std::make_unique<TFrm_PayBill>(
        CheckoutServices{.settings = settings_,
                         .conn = *conn_,
                         .prompts = prompts_,
                         .companions = companions_,
                         .clock = clock_,
                         .query = nullptr,
                         .print = nullptr,
                         .member_code =
                             [this](TFrm_wshPsd& dialog) {
                               // Records each dialog's group-box caption, so a test can check
                               // which question was asked, for example the coupon-value prompt.
                               dialogs_.push_back(dialog.grpbx1);
                               // An empty queue or a nullopt at the front cancels the dialog.
                               // Otherwise the front code is typed and confirmed, so codes_ =
                               // {"4321"} confirms with 4321.
                               if (codes_.empty() || !codes_.front()) {
                                 dialog.btnCancelsClick();
                               } else {
                                 // The dialog is put through its show step before input, so the
                                 // typed code reaches a dialog in the state it is in when shown.
                                 dialog.FormShow(false);
                                 dialog.edtInputChange(*codes_.front());
                                 dialog.btnOkClick();
                               }
                               // Exactly one queued entry is used per dialog, including a nullopt
                               // that cancelled it. An empty queue stays empty, so every later
                               // dialog is cancelled.
                               if (!codes_.empty()) codes_.pop_front();
                             },
                         .pause = nullptr});
    form_->CreateForBill(bill, 2);
    return *form_;
  }

  // Chooses the payment mode named `name` on `form` (the test's own when
  // none is named) and leaves the combo.
  void Choose(const std::string& name) { Choose(name, *form_); }
  // Looks the mode up by its display name among the form's pay-mode names and selects its index.
  // If the name is missing, the ASSERT ends only this helper, not the calling test, which goes on.
  void Choose(const std::string& name, TFrm_PayBill& form) {
    const auto& names = form.state().pay_mode_names;
    const auto at = std::find(names.begin(), names.end(), name);
    ASSERT_NE(at, names.end()) << name;
    // The combo's change and exit handlers are both driven, in the order a cashier leaving the
    // combo would cause. The form's page switch, for example to kScanPay, shows right after.
    form.cmbxTypeChange(static_cast<int>(at - names.begin()));
    form.cmbxTypeExit();
  }

  // Opens `bill` on the scan page with `amount` to pay and the code "134"
  // scanned, not yet sent.
  TFrm_PayBill& OpenScan(const char* bill = "B1",
                         const char* amount = "30.00") {
    // Nothing is sent yet. The charge leaves only on Enter in the scan field or on btnScanOkClick.
    Open(bill);
    Choose("扫码支付");
    form_->edtPayMoneyChange(amount);
    form_->edtScanChange("134");
    return *form_;
  }

  // Text of the newest prompt the form showed, or "" when none was shown yet. Tests compare it
  // with the expected message.
  std::string LastShown() const {
    return prompts_.shown().empty() ? "" : prompts_.shown().back().text;
  }

  // With `on` false the payment rows can be read and none can be stored (a
  // view that no database writes through stands in for the table).
  void StoringPayments(bool on) {
    // Off: the table is renamed and a view with its name takes its place. The always-empty UNION
    // ALL branch adds no rows, but it keeps PostgreSQL from treating the view as auto-updatable,
    // so writes fail on both backends while reads still see every row.
    if (!on) {
      conn_->Execute(
          "ALTER TABLE H_C_BillPayment RENAME TO H_C_BillPaymentAway");
      conn_->Execute(
          "CREATE VIEW H_C_BillPayment AS SELECT * FROM H_C_BillPaymentAway "
          "UNION ALL SELECT * FROM H_C_BillPaymentAway WHERE 1 = 0");
    } else {
      // On: the view must be dropped before the table can take its name back.
      conn_->Execute("DROP VIEW H_C_BillPayment");
      conn_->Execute(
          "ALTER TABLE H_C_BillPaymentAway RENAME TO H_C_BillPayment");
    }
  }

  // Reads the first column of the first row as an integer. The query must return a row, since the
  // result is dereferenced without a check.
  std::int64_t Count(const std::string& sql) {
    return conn_->QueryFirst(sql)->AsInt(0);
  }

  // Owns the demo database and its directory, which holds SystemSet, RunLog and OptFile for the
  // form.
  std::unique_ptr<common::testing::DemoDatabase> db_;
  std::optional<platform::db::Connection> conn_;
  common::ModuleSettings settings_;
  // Records every prompt shown and hands out queued answers.
  FakePrompts prompts_;
  testing::ScriptedCompanions companions_;
  // Its steady time moves only when a test adds to it. ScanTick reads it to decide how far the
  // scan wait has got.
  FakeClock clock_;
  // Loopback fake of the dc78 platform. Script sets what each path answers, and Sent returns every
  // request received so far, over all cases of a test.
  ScriptedPeer dc78_;
  std::unique_ptr<TFrm_PayBill> form_;
  // Answers for successive member-code dialogs, front first. A nullopt means cancel.
  std::deque<std::optional<std::string>> codes_;
  // Captions of the member-code dialogs shown, in order.
  std::vector<std::string> dialogs_;
};

// On both databases the checkout runs on.
class ScanRecordTest
    : public MemberPagesTest,
      public ::testing::WithParamInterface<platform::db::Backend> {
 protected:
  // Runs each ScanRecordTest on the backend named by the instantiation below, SQLite or
  // PostgreSQL.
  platform::db::Backend backend() const override { return GetParam(); }

  // The checkout of B1 at counter POS2, with its own connection and people,
  // which takes the bill over from the counter holding it.
  std::unique_ptr<TFrm_PayBill> TakeOverAtSecondCounter() {
    // The second counter's settings and connection are made once and reused on later calls. Only
    // the computer name differs from the first counter's.
    if (!second_conn_) {
      second_settings_ = settings_;
      second_settings_.LocalComputer = "POS2";
      second_conn_.emplace(db_->Open());
    }
    // A yes is queued for the question the second counter asks before taking over a bill another
    // counter holds. Without it the takeover would not go ahead.
    second_prompts_.QueueAnswer(platform::prompt::Answer::kYes);
    // This counter has its own prompts and companions but shares the clock. It has no member_code
    // or pause service, because the scan tests never need them.
    auto form = std::make_unique<TFrm_PayBill>(
        CheckoutServices{.settings = second_settings_,
                         .conn = *second_conn_,
                         .prompts = second_prompts_,
                         .companions = second_companions_,
                         .clock = clock_,
                         .query = nullptr,
                         .print = nullptr});
    form->CreateForBill("B1", 2);
    return form;
  }

  common::ModuleSettings second_settings_;
  std::optional<platform::db::Connection> second_conn_;
  FakePrompts second_prompts_;
  testing::ScriptedCompanions second_companions_;
};

// Scan-to-pay.

TEST_F(MemberPagesTest, ScanAnswersBookOrFailAsThePlatformSays) {
  // Each case scripts one answer to the charge and states how the page and the tables must look
  // afterwards.
  struct Case {
    const char* name;
    const char* pay;
    const char* label;      // after the scan
    const char* scan_left;  // what the code field keeps
    int mode;               // the row booked, 0 for none
  };
  // The wallet type in the answer picks the booked pay mode: 4 for "WX", 9 for "ali". A status of
  // "1" as a string counts as paid, the same as the number 1. A refusal puts the platform's info,
  // and its state when present, into the label.
  const Case cases[] = {
      {"paid at once", R"({"status":1,"payid":"P1","trid":"T1","type":"WX"})",
       "付款信息", "", 4},
      {"paid by another wallet", R"({"status":"1","payid":"P1","type":"ali"})",
       "付款信息", "", 9},
      {"refused without state", R"({"status":0,"info":"余额不足"})",
       "收款失败, 余额不足", "", 0},
      {"refused with state", R"({"status":0,"state":"FAIL","info":"撤销"})",
       "收款失败,平台状态 FAIL,撤销", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing both tables makes every case the bill's first trade, so each charge goes out under
    // trade number B1 again.
    conn_->Execute("DELETE FROM H_C_BillPayment");
    conn_->Execute("DELETE FROM H_C_ScanTrade");  // each a new bill's trade
    dc78_.Script("/Api/cash_code_pay", {{200, c.pay}});
    TFrm_PayBill& form = Open();
    Choose("扫码支付");
    ASSERT_EQ(form.state().page, PayPage::kScanPay);
    form.edtPayMoneyChange("30.00");
    form.edtScanChange("134");
    // Enter sends the charge, and the platform's answer is handled within this call.
    form.edtScanKeyDown(kEnter);
    // A paid answer adds exactly one row to both the grid and the table, while a refusal adds
    // none.
    EXPECT_EQ(form.state().dstPay.size(), c.mode != 0 ? 1u : 0u);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM H_C_BillPayment"),
              c.mode != 0 ? 1 : 0);
    // Paid: the row keeps the platform's payid in Remark, and the page returns to the payment
    // rows.
    if (c.mode != 0) {
      const PaymentGridRow& row = form.state().dstPay[0];
      EXPECT_EQ(row.PayMode, c.mode);
      EXPECT_EQ(row.YF, 1);
      EXPECT_EQ(row.Remark, "P1");
      EXPECT_EQ(row.Param2, "");  // no buyer_id
      EXPECT_EQ(form.state().page, PayPage::kPayRows);
      const auto stored = conn_->QueryFirst("SELECT * FROM H_C_BillPayment");
      EXPECT_EQ(stored->AsInt("YF"), 1);
      EXPECT_EQ(stored->AsText("pan"), "Scan");
      EXPECT_EQ(stored->AsInt("PayModeParam"), 30);
      EXPECT_EQ(stored->AsMoney("PayAmount"), Money::FromYuan(30));
    } else {
      EXPECT_EQ(form.state().scan.lbOptInfo, c.label);
      EXPECT_EQ(form.state().scan.edtScan, c.scan_left);
      EXPECT_TRUE(form.state().scan.edtScan_enabled);
    }
    // Closing lets the next case open a fresh form on the same bill.
    form.FormClose();
  }
  // Only the first case's request is checked; every case sends the same fields. The amount goes as
  // typed with two decimals, the scanned code as auth_code, the trade number as bzid and the
  // bill's table.
  const Fields sent = Pairs(dc78_.Sent("/Api/cash_code_pay")[0].query());
  EXPECT_EQ(FieldOf(sent, "amt"), "30.00");
  EXPECT_EQ(FieldOf(sent, "auth_code"), "134");
  EXPECT_EQ(FieldOf(sent, "bzid"), "B1");
  EXPECT_EQ(FieldOf(sent, "table"), "A001");
}

// A charge whose answer is lost, cut short, without a status or about another trade leaves its
// outcome unknown. The page then locks on that trade until the stop asks the platform. A charge
// that never reached the platform is an ordinary failure.
TEST_F(MemberPagesTest, AChargeWithoutItsAnswerIsNeverChargedAgainUntilAsked) {
  struct Case {
    const char* why;
    const char* address;  // the platform's address; empty: the fake's
    FakeHttpAnswer pay;   // what came back for cash_code_pay
    const char* label;    // after the charge
    bool locked;          // the outcome is unknown
    const char* query;    // the platform's word when the stop asks
    std::size_t cancels;
    bool booked;
    const char* stopped;  // the label after the stop
  };
  // The fake hangs up instead of answering.
  FakeHttpAnswer dropped;
  dropped.hang_up = true;
  // The query answer that means the customer has still not confirmed. A stop that gets it closes
  // the trade.
  const char* const kWait = R"({"status":0,"state":"WAIT"})";
  const Case cases[] = {
      {"a 502 page; the customer had paid",
       "",
       {502, "<html>Bad Gateway</html>", "text/html"},
       "支付结果未知,平台没有应答,请按停止等待确认,"
       "交易号 B1",
       true,
       R"({"status":1,"payid":"P5","trid":"T5","type":"wx"})",
       0,
       true,
       "付款信息"},
      {"the answer cut short; still waiting, so closed", "",
       FakeHttpAnswer{200, R"({"status":)"},
       "支付结果未知,平台没有应答,"
       "请按停止等待确认,交易号 B1",
       true, kWait, 1, false, "已停止等待,交易已撤销,交易号 B1"},
      {"an answer without status; the trade failed by itself", "",
       FakeHttpAnswer{200, R"({"info":"x"})"},
       "支付结果未知,平台应答缺少收款结果,请按停止等待确认,"
       "交易号 B1",
       true, R"({"status":0,"state":"ERROR","bzid":"B1","payid":"P6"})", 0,
       false, "收款失败,平台状态 ERROR,付款号 P6"},
      // An answer about another merchant number says nothing of this one:
      // never booked on this bill.
      {"paid, says the charge's answer, of another trade", "",
       FakeHttpAnswer{200, R"({"status":1,"payid":"P9","bzid":"B7"})"},
       "支付结果未知,平台应答的是另一笔交易,付款号 P9,请按停止等待确认,"
       "交易号 B1",
       true, R"({"status":0,"state":"CLOSED","bzid":"B1"})", 0, false,
       "收款失败,平台状态 CLOSED,交易号 B1"},
      {"paid, says the query, of another trade",
       "",
       {502, "<html>Bad Gateway</html>", "text/html"},
       "支付结果未知,平台没有应答,请按停止等待确认,交易号 B1",
       true,
       R"({"status":1,"payid":"P9","trid":"T9","bzid":"B7"})",
       1,
       false,
       "已停止等待,交易已撤销,交易号 B1"},
      // The cashier reads the network's failure in Chinese, without the
      // transfer library's English or the platform's address.
      {"the platform hung up", "", dropped,
       "支付结果未知,平台没有应答,请按停止等待确认,交易号 B1", true, kWait, 1,
       false, "已停止等待,交易已撤销,交易号 B1"},
      // Nothing reached the platform: an ordinary failure, the code kept.
      {"no platform address",
       "[Dc78]\r\nApiUrl=\r\n",
       {},
       "收款失败,未设置 dc78 平台地址 (LocalSysInfo.ini [Dc78] ApiUrl)",
       false,
       nullptr,
       0,
       false,
       nullptr},
      {"nobody listens",
       "[Dc78]\r\nApiUrl=http://127.0.0.1:1\r\n",
       {},
       "收款失败,无法连接平台",
       false,
       nullptr,
       0,
       false,
       nullptr},
  };
  // Each case runs on a clean bill and a fresh form, with its own scripts and settings file.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    conn_->Execute("DELETE FROM H_C_BillPayment");
    conn_->Execute("DELETE FROM H_C_ScanTrade");  // each the bill's first
    // A case with its own address replaces the whole settings file: an empty ApiUrl, or a local
    // port nothing listens on. Otherwise the fake's address is written back, undoing an earlier
    // case's file.
    if (*c.address != '\0') {
      std::ofstream(db_->dir() / "SystemSet" / "LocalSysInfo.ini") << c.address;
    } else {
      WriteSettings("");
    }
    dc78_.Script("/Api/cash_code_pay", {c.pay});
    // The query is scripted only for locked cases, since only their stop asks the platform.
    if (c.query != nullptr)
      dc78_.Script("/Api/cash_pay_query", {{200, c.query}});
    // Every close in this test succeeds, so each closing case ends with the trade cancelled.
    dc78_.Script("/Api/cash_cancel_pay", {{200, R"({"status":1})"}});
    // The peer's request log grows over the cases, so counts are taken before the charge and later
    // checks compare differences.
    const std::size_t charges = dc78_.Sent("/Api/cash_code_pay").size();
    const std::size_t cancels = dc78_.Sent("/Api/cash_cancel_pay").size();
    TFrm_PayBill& form = Open();
    Choose("扫码支付");
    form.edtPayMoneyChange("30.00");
    form.edtScanChange("134");
    form.edtScanKeyDown(kEnter);
    const ScanPageState& page = form.state().scan;
    if (c.label != nullptr) {
      EXPECT_EQ(page.lbOptInfo, c.label);
    }
    // In no case does the charge itself book anything. Even a paid answer is booked only after the
    // stop.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM H_C_BillPayment"), 0);
    // Not locked: the code is kept, Ok and Cancel stay enabled, the stop is hidden, and the charge
    // count shows nothing left for the platform.
    if (!c.locked) {
      EXPECT_EQ(page.lbOptInfo.rfind("收款失败,", 0), 0u) << page.lbOptInfo;
      EXPECT_FALSE(page.btnScanStop_visible);
      EXPECT_EQ(page.edtScan, "134");
      EXPECT_TRUE(page.btnScanOk_enabled);
      EXPECT_TRUE(page.btnScanCancel_enabled);
      EXPECT_EQ(dc78_.Sent("/Api/cash_code_pay").size(), charges);
      form.FormClose();
      EXPECT_TRUE(form.state().closed);
      continue;
    }
    // Locked: the label starts with the unknown-outcome text, every input is disabled, and only
    // the stop is offered. page.waiting is false, because no answer is being waited for.
    EXPECT_EQ(page.lbOptInfo.rfind("支付结果未知,", 0), 0u) << page.lbOptInfo;
    ASSERT_TRUE(page.btnScanStop_visible);
    EXPECT_FALSE(page.waiting);
    EXPECT_FALSE(page.edtScan_enabled);
    EXPECT_FALSE(page.btnScanOk_enabled);
    EXPECT_FALSE(page.btnScanCancel_enabled);
    // Neither a second Enter nor the code typed again charges once more,
    // and the page keeps the open trade.
    form.edtScanChange("134");
    form.edtScanKeyDown(kEnter);
    form.btnScanOkClick();
    form.btnCancel1Click();
    EXPECT_EQ(form.state().page, PayPage::kScanPay);
    EXPECT_TRUE(page.btnScanRelease_visible);
    EXPECT_EQ(dc78_.Sent("/Api/cash_code_pay").size() - charges, 1u);
    EXPECT_TRUE(form.state().dstPay.empty());

    // The stop asks by trade number alone. None of these charges got a payid back for this trade,
    // so payid is reported as absent.
    form.btnScanStopClick();
    const auto queries = dc78_.Sent("/Api/cash_pay_query");
    ASSERT_FALSE(queries.empty());
    const Fields asked = Pairs(queries.back().query());
    EXPECT_EQ(FieldOf(asked, "bzid"), "B1");
    EXPECT_EQ(FieldOf(asked, "payid"), "<absent>");
    // The trade is closed only when the query says it is still waiting, or names another trade. A
    // paid or failed answer already settles it.
    EXPECT_EQ(dc78_.Sent("/Api/cash_cancel_pay").size() - cancels, c.cancels);
    if (c.cancels != 0) {
      EXPECT_EQ(
          FieldOf(Pairs(dc78_.Sent("/Api/cash_cancel_pay").back().query()),
                  "bzid"),
          "B1");
    }
    EXPECT_EQ(form.state().scan.lbOptInfo, c.stopped);
    EXPECT_FALSE(form.state().scan.btnScanStop_visible);
    EXPECT_EQ(dc78_.Sent("/Api/cash_code_pay").size() - charges, 1u);
    // Only the first case's query reports this trade paid. Its P5 is booked at the scan amount
    // under the same pay mode as a "wx" answer in the first test.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM H_C_BillPayment"), c.booked ? 1 : 0);
    if (c.booked) {
      const auto stored = conn_->QueryFirst("SELECT * FROM H_C_BillPayment");
      EXPECT_EQ(stored->AsText("Remark"), "P5");
      EXPECT_EQ(stored->AsMoney("PayAmount"), Money::FromYuan(30));
      EXPECT_EQ(stored->AsInt("PayMode"), 4);
    } else {
      // Settled unpaid: the next scan is a new charge.
      EXPECT_TRUE(form.state().scan.edtScan_enabled);
      dc78_.Script("/Api/cash_code_pay",
                   {{200, R"({"status":0,"info":"余额不足"})"}});
      form.edtScanChange("135");
      form.edtScanKeyDown(kEnter);
      EXPECT_EQ(dc78_.Sent("/Api/cash_code_pay").size() - charges, 2u);
    }
    form.FormClose();
    EXPECT_TRUE(form.state().closed);
  }
}

// Two guests pay one bill by their codes, 30.00 then 50.00. The platform's
// word on the second charge is about the first guest's trade P1 (its answer,
// or the query after its answer was lost): P1 is booked once, and the second
// trade, under its own number, is asked about and closed by that number
// alone.
TEST_P(ScanRecordTest, ASecondScanIsAskedAndClosedByItsOwnNumber) {
  // Every case answers the first charge with this paid answer, so P1 is booked before the second
  // scan.
  const char* const kFirstPaid =
      R"({"status":1,"payid":"P1","trid":"T1","type":"wx"})";
  // A gateway error page stands for a charge answer that never arrived.
  const FakeHttpAnswer lost{502, "<html>Bad Gateway</html>", "text/html"};
  struct Case {
    const char* why;
    FakeHttpAnswer second;  // the answer to the second cash_code_pay
    const char* query;      // the platform's word when the stop asks
    const char* cancel;     // its answer to cash_cancel_pay
    const char* locked;     // the page after the second charge
    std::size_t cancels;
    const char* stopped;  // the page after the stop
    bool second_booked;
  };
  const Case cases[] = {
      {"answered with the first trade; paid meanwhile",
       {200, kFirstPaid},
       R"({"status":1,"payid":"P2","trid":"T2","type":"wx"})",
       R"({"status":1})",
       "支付结果未知,平台应答的是已入账的交易,付款号 P1 (账单 B1),"
       "请按停止等待确认,交易号 B1-2",
       0,
       "付款信息",
       true},
      {"answered with the first trade; closed by its own number",
       {200, kFirstPaid},
       R"({"status":0,"state":"WAIT"})",
       R"({"status":1})",
       "支付结果未知,平台应答的是已入账的交易,付款号 P1 (账单 B1),"
       "请按停止等待确认,交易号 B1-2",
       1,
       "已停止等待,交易已撤销,交易号 B1-2",
       false},
      {"its answer lost; the query answered with the first trade", lost,
       kFirstPaid, R"({"status":1})",
       "支付结果未知,平台没有应答,请按停止等待确认,"
       "交易号 B1-2",
       1, "已停止等待,交易已撤销,交易号 B1-2", false},
      // 交易已撤销 only when the platform says so of this trade.
      {"its close answered for the first trade", lost,
       R"({"status":0,"state":"WAIT"})", R"({"status":1,"payid":"P1"})",
       "支付结果未知,平台没有应答,请按停止等待确认,"
       "交易号 B1-2",
       1,
       "交易未能撤销,请再按停止等待,交易号 B1-2,"
       "平台应答的是已入账的交易,付款号 P1 (账单 B1)",
       false},
  };
  // Each case clears both tables, so the trade numbers start again at B1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    conn_->Execute("DELETE FROM H_C_BillPayment");
    conn_->Execute("DELETE FROM H_C_ScanTrade");
    // The two charge answers are used in order: P1 paid for the 30.00 scan, then the case's answer
    // for the 50.00 scan.
    dc78_.Script("/Api/cash_code_pay", {{200, kFirstPaid}, c.second});
    dc78_.Script("/Api/cash_pay_query", {{200, c.query}});
    dc78_.Script("/Api/cash_cancel_pay", {{200, c.cancel}});
    const std::size_t charges = dc78_.Sent("/Api/cash_code_pay").size();
    const std::size_t queries = dc78_.Sent("/Api/cash_pay_query").size();
    const std::size_t cancels = dc78_.Sent("/Api/cash_cancel_pay").size();
    TFrm_PayBill& form = Open();
    // A booked payment takes the page back to the payment rows, so scan-to-pay is chosen again
    // before each amount.
    for (const char* amount : {"30.00", "50.00"}) {
      Choose("扫码支付");
      form.edtPayMoneyChange(amount);
      form.edtScanChange("134");
      form.edtScanKeyDown(kEnter);
    }
    const auto charged = dc78_.Sent("/Api/cash_code_pay");
    ASSERT_EQ(charged.size() - charges, 2u);
    // The bill's second trade carries its own number, the bill id with a -2 suffix. An answer
    // naming P1 can then be told apart from it.
    EXPECT_EQ(FieldOf(Pairs(charged[charges].query()), "bzid"), "B1");
    EXPECT_EQ(FieldOf(Pairs(charged[charges + 1].query()), "bzid"), "B1-2");
    // The first trade is booked once; nothing of the second yet.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM H_C_BillPayment"), 1);
    // Only the first 30.00 counts as paid until the second trade's outcome is known.
    EXPECT_EQ(form.FPaidAmount(), Money::FromYuan(30));
    EXPECT_EQ(form.state().scan.lbOptInfo, c.locked);
    ASSERT_TRUE(form.state().scan.btnScanStop_visible);

    form.btnScanStopClick();
    const auto asked = dc78_.Sent("/Api/cash_pay_query");
    ASSERT_GT(asked.size(), queries);
    // Every query made at the stop asks about B1-2 without any payid. P1's trade is never asked
    // about again.
    for (std::size_t i = queries; i < asked.size(); ++i) {
      EXPECT_EQ(FieldOf(Pairs(asked[i].query()), "bzid"), "B1-2");
      EXPECT_EQ(FieldOf(Pairs(asked[i].query()), "payid"), "<absent>");
    }
    const auto closes = dc78_.Sent("/Api/cash_cancel_pay");
    ASSERT_EQ(closes.size() - cancels, c.cancels);
    if (c.cancels != 0) {
      EXPECT_EQ(FieldOf(Pairs(closes.back().query()), "bzid"), "B1-2");
    }
    EXPECT_EQ(form.state().scan.lbOptInfo, c.stopped);
    // In every case P1 is booked exactly once, even when an answer or a close repeats it.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM H_C_BillPayment WHERE Remark = 'P1'"),
              1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM H_C_BillPayment"),
              c.second_booked ? 2 : 1);
    // 30 + 50 = 80 when the second trade is booked; otherwise 30 stays.
    EXPECT_EQ(form.FPaidAmount(), Money::FromYuan(c.second_booked ? 80 : 30));
    if (c.second_booked) {
      EXPECT_EQ(
          Count("SELECT COUNT(*) FROM H_C_BillPayment WHERE Remark = 'P2' AND "
                "PayAmount = 50"),
          1);
    }
    EXPECT_EQ(dc78_.Sent("/Api/cash_code_pay").size() - charges, 2u);
    // The form is dropped without FormClose before the next case clears the tables.
    form_.reset();
  }
}

// The charge answers WAIT with payid P7. The form then waits and queries at each sixth step: here
// 5, 11, 17, … 41 seconds after the charge. The seventh query still finds WAIT, so the wait ends
// and the trade is closed.
TEST_F(MemberPagesTest, ScanWaitsQueriesEverySixStepsAndAsksOnceMore) {
  dc78_.Script("/Api/cash_code_pay",
               {{200, R"({"status":0,"state":"wait","payid":"P7"})"}});
  dc78_.Script("/Api/cash_pay_query",
               {{200, R"({"status":0,"state":"WAIT"})"}});
  dc78_.Script("/Api/cash_cancel_pay", {{200, R"({"status":1})"}});
  TFrm_PayBill& form = Open();
  Choose("扫码支付");
  form.edtScanChange("134");
  // Ok sends the charge just as Enter does, and the page starts waiting.
  form.btnScanOkClick();
  ASSERT_TRUE(form.state().scan.waiting);
  EXPECT_EQ(form.state().scan.lbOptInfo, "等待客户响应(输入密码).");
  form.btnScanOkClick();  // a second Enter while waiting sends nothing
  EXPECT_EQ(dc78_.Sent("/Api/cash_code_pay").size(), 1u);

  // At 4.9 s the label has one dot per started second, five in all, and no query is due yet.
  clock_.steady += std::chrono::milliseconds(4900);
  form.ScanTick();
  EXPECT_EQ(dc78_.Sent("/Api/cash_pay_query").size(), 0u);
  EXPECT_EQ(form.state().scan.lbOptInfo, "等待客户响应(输入密码).....");
  // At exactly 5 s the first query goes out.
  clock_.steady += std::chrono::milliseconds(100);
  form.ScanTick();
  EXPECT_EQ(dc78_.Sent("/Api/cash_pay_query").size(), 1u);
  // At 40 s the one tick sends each query missed since 5 s (11, 17, 23, 29 and 35 s), six in all.
  // The page is still waiting.
  clock_.steady += std::chrono::seconds(35);  // a late tick catches up
  form.ScanTick();
  EXPECT_EQ(dc78_.Sent("/Api/cash_pay_query").size(), 6u);
  EXPECT_TRUE(form.state().scan.waiting);
  // At 41 s the seventh query answers WAIT again, so the wait ends and the label asks the cashier
  // to check for an expired password.
  clock_.steady += std::chrono::seconds(1);
  form.ScanTick();
  ASSERT_EQ(dc78_.Sent("/Api/cash_pay_query").size(), 7u);
  EXPECT_FALSE(form.state().scan.waiting);
  EXPECT_EQ(form.state().scan.lbOptInfo,
            "收款失败,请确认是否客户输入密码超期,平台状态 WAIT,付款号 P7");
  // The trade is closed at the platform, so it cannot complete unbooked.
  ASSERT_EQ(dc78_.Sent("/Api/cash_cancel_pay").size(), 1u);
  EXPECT_EQ(
      FieldOf(Pairs(dc78_.Sent("/Api/cash_cancel_pay")[0].query()), "payid"),
      "P7");
  // The queries carry the payid from the charge's answer as well as the trade number.
  const Fields query = Pairs(dc78_.Sent("/Api/cash_pay_query")[0].query());
  EXPECT_EQ(FieldOf(query, "payid"), "P7");
  EXPECT_EQ(FieldOf(query, "bzid"), "B1");
  EXPECT_TRUE(form.state().dstPay.empty());
  // Every answer is in the day log.
  bool logged = false;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(db_->dir() / "RunLog")) {
    logged = logged || entry.path().filename().string().rfind("Pay_", 0) == 0;
  }
  EXPECT_TRUE(logged);
}

TEST_F(MemberPagesTest, APaidAnswerForATradeReleasedMeanwhileIsShownNotBooked) {
  // Gives operator 9999 the privilege row used by the release below.
  conn_->Execute(
      "INSERT INTO H_S_Privilege (OperateID, ModuleID, OperateType, Pr_A) "
      "VALUES ('9999', 'SMSF', 1, 1)");
  dc78_.Script("/Api/cash_code_pay",
               {{200, R"({"status":0,"state":"WAIT","payid":"P7"})"}});
  dc78_.Script("/Api/cash_pay_query",
               {{200, R"({"status":1,"payid":"P7","trid":"T7","type":"wx"})"}});
  TFrm_PayBill& form = Open();
  Choose("扫码支付");
  form.edtPayMoneyChange("30.00");
  form.edtScanChange("134");
  form.btnScanOkClick();
  ASSERT_TRUE(form.state().scan.waiting);
  // Released elsewhere (the command line) while this page still waits.
  (void)common::ReleaseScanTrade(*conn_, "B1", "9999", "平台无应答", "命令行",
                                 *platform::db::MakeDateTime(2024, 6, 1, 22));
  // Five seconds brings the first query, which now reports the trade paid.
  clock_.steady += std::chrono::seconds(5);
  form.ScanTick();  // the query of step 6 says paid
  // The trade was released, so the paid answer is only reported. Nothing goes to the grid or the
  // table.
  EXPECT_FALSE(form.state().scan.waiting);
  EXPECT_TRUE(form.state().dstPay.empty());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM H_C_BillPayment"), 0);
  const std::string late =
      "扫码收款 30.00 (交易号 B1) 已于 2024-06-01 22:00:00 由 9999 释放,"
      "平台现报已付款 (付款号 P7),未入账,请对照平台账单退款或补记.";
  EXPECT_EQ(form.state().scan.lbOptInfo, late);
  EXPECT_EQ(LastShown(), late);
  // The release row records the late answer: LatePaid set, with the payid and trid the query
  // returned.
  const auto release = conn_->QueryFirst(
      "SELECT LatePaid, LatePayID, LateTrid FROM H_C_ScanRelease "
      "WHERE Trade_No = 'B1'");
  ASSERT_TRUE(release.has_value());
  EXPECT_EQ(release->AsInt(0), 1);
  EXPECT_EQ(release->AsText(1), "P7");
  EXPECT_EQ(release->AsText(2), "T7");
  form.FormClose();
  EXPECT_TRUE(form.state().closed);
}

TEST_F(MemberPagesTest, StoppingTheWaitLeavesTheTradeSettled) {
  struct Case {
    const char* why;
    const char* query;   // the platform's answer when asked at the stop
    const char* cancel;  // its answer to cash_cancel_pay
    std::size_t cancels;
    bool booked;
    const char* label;
  };
  // The query decides the stop. Still waiting: the trade is closed. Paid: it is booked under the
  // charge's P7, although the query gave no payid. Failed with a payid: it is left as is. A
  // refused query naming no trade: it is closed like a wait.
  const Case cases[] = {
      {"closed at the platform", R"({"status":0,"state":"WAIT"})",
       R"({"status":1})", 1, false, "已停止等待,交易已撤销,付款号 P7"},
      {"paid meanwhile: booked, nothing closed",
       R"({"status":1,"trid":"T7","type":"wx"})", R"({"status":1})", 0, true,
       "付款信息"},
      {"the trade failed by itself",
       R"({"status":0,"state":"ERROR","payid":"P7"})", R"({"status":1})", 0,
       false, "收款失败,平台状态 ERROR,付款号 P7"},
      // A refused query names no trade: it says nothing of this one, which
      // is closed at the platform.
      {"the query refused", R"({"status":0,"state":"ERROR","info":"签名错误"})",
       R"({"status":1})", 1, false, "已停止等待,交易已撤销,付款号 P7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    conn_->Execute("DELETE FROM H_C_BillPayment");
    conn_->Execute("DELETE FROM H_C_ScanTrade");  // each a new bill's trade
    dc78_.Script("/Api/cash_code_pay",
                 {{200, R"({"status":0,"state":"WAIT","payid":"P7"})"}});
    dc78_.Script("/Api/cash_pay_query", {{200, c.query}});
    dc78_.Script("/Api/cash_cancel_pay", {{200, c.cancel}});
    const std::size_t cancels_before =
        dc78_.Sent("/Api/cash_cancel_pay").size();
    TFrm_PayBill& form = Open();
    Choose("扫码支付");
    form.edtPayMoneyChange("30.00");
    form.edtScanChange("134");
    form.btnScanOkClick();
    // While waiting, the stop is offered and the release is not.
    ASSERT_TRUE(form.state().scan.btnScanStop_visible);
    // While it waits there is nothing to release yet.
    EXPECT_FALSE(form.state().scan.btnScanRelease_visible);

    // The stop queries once and, by the case, may close the trade. Either way the wait ends within
    // this call.
    form.btnScanStopClick();
    EXPECT_FALSE(form.state().scan.waiting);
    EXPECT_FALSE(form.state().scan.btnScanStop_visible);
    EXPECT_EQ(dc78_.Sent("/Api/cash_cancel_pay").size() - cancels_before,
              c.cancels);
    EXPECT_EQ(form.state().dstPay.size(), c.booked ? 1u : 0u);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM H_C_BillPayment"), c.booked ? 1 : 0);
    EXPECT_EQ(form.state().scan.lbOptInfo, c.label);
    // Unless booked, the page is open again for a new code or for leaving.
    if (!c.booked) {
      EXPECT_TRUE(form.state().scan.edtScan_enabled);
      EXPECT_TRUE(form.state().scan.btnScanCancel_enabled);
    }
    form.FormClose();
    EXPECT_TRUE(form.state().closed);
  }
}

// The platform refuses to close the trade. The page stays locked on it with the refusal's info
// shown, until a later stop succeeds.
TEST_F(MemberPagesTest, ATradeThePlatformWouldNotCloseStaysOpenUntilSettled) {
  dc78_.Script("/Api/cash_code_pay",
               {{200, R"({"status":0,"state":"WAIT","payid":"P7"})"}});
  dc78_.Script("/Api/cash_pay_query",
               {{200, R"({"status":0,"state":"WAIT"})"}});
  dc78_.Script("/Api/cash_cancel_pay",
               {{200, R"({"status":0,"info":"系统繁忙"})"}});
  TFrm_PayBill& form = Open();
  Choose("扫码支付");
  form.edtScanChange("134");
  form.btnScanOkClick();
  form.btnScanStopClick();
  const std::string open = "交易未能撤销,请再按停止等待,付款号 P7,系统繁忙";
  EXPECT_EQ(form.state().scan.lbOptInfo, open);
  EXPECT_TRUE(form.state().scan.btnScanStop_visible);
  EXPECT_FALSE(form.state().scan.edtScan_enabled);
  EXPECT_FALSE(form.state().scan.btnScanCancel_enabled);
  // Leaving the page is refused while the trade is open, and the label keeps the refusal text.
  form.btnCancel1Click();  // the page keeps its open trade
  EXPECT_EQ(form.state().page, PayPage::kScanPay);
  EXPECT_EQ(form.state().scan.lbOptInfo, open);

  // Rescripting the close to succeed lets the second stop settle the trade as cancelled.
  dc78_.Script("/Api/cash_cancel_pay", {{200, R"({"status":1})"}});
  form.btnScanStopClick();
  EXPECT_EQ(form.state().scan.lbOptInfo, "已停止等待,交易已撤销,付款号 P7");
  EXPECT_FALSE(form.state().scan.btnScanStop_visible);
  EXPECT_TRUE(form.state().dstPay.empty());
  form.FormClose();
  EXPECT_TRUE(form.state().closed);
}

// RETRY is waited on like WAIT. The query at 5 s reports paid, and the payment covers what the
// bill owes, so the bill settles at once.
TEST_F(MemberPagesTest, APaymentThatCompletesTheBillSettlesIt) {
  dc78_.Script("/Api/cash_code_pay",
               {{200, R"({"status":0,"state":"RETRY","payid":"P8"})"}});
  dc78_.Script(
      "/Api/cash_pay_query",
      {{200, R"({"status":1,"trid":"T8","type":"wx","buyer_id":"o1"})"}});
  TFrm_PayBill& form = Open();
  Choose("扫码支付");
  form.edtScanChange("134");
  form.btnScanOkClick();
  clock_.steady += std::chrono::seconds(5);
  form.ScanTick();
  EXPECT_TRUE(form.state().settled);
  // The booked row takes its Remark from the charge's payid and its Param2 from the query's
  // buyer_id.
  const auto row =
      conn_->QueryFirst("SELECT * FROM H_C_BillPayment WHERE Bill_ID = 'B1'");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->AsText("Remark"), "P8");
  EXPECT_EQ(row->AsText("Param2"), "o1");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM H_C_BillPayment"), 1)
      << "the settlement carries the scanned row along";
}

// The platform reports paid, but the row cannot be written. The page stays locked with the payid
// shown, and the bill stays held until the payment is stored.
TEST_F(MemberPagesTest, APaidScanThatCannotBeStoredKeepsThePageLocked) {
  dc78_.Script("/Api/cash_code_pay",
               {{200, R"({"status":1,"payid":"P9","type":"wx"})"}});
  TFrm_PayBill& form = Open();
  Choose("扫码支付");
  form.edtPayMoneyChange("30.00");
  form.edtScanChange("134");
  StoringPayments(false);
  form.btnScanOkClick();
  EXPECT_EQ(form.state().scan.lbOptInfo, "收款成功但保存失败, 付款号 P9");
  EXPECT_FALSE(form.state().scan.edtScan_enabled);
  EXPECT_FALSE(form.state().scan.btnScanCancel_enabled);
  EXPECT_TRUE(form.state().dstPay.empty());
  // Nothing is released while the payment waits to be stored.
  EXPECT_FALSE(form.state().scan.btnScanRelease_visible);
  EXPECT_TRUE(form.FBillLocked());
  StoringPayments(true);
  // Once the table takes writes again, Ok stores the kept answer. The charge count stays at one.
  form.btnScanOkClick();  // stores it; the customer is not charged again
  EXPECT_EQ(dc78_.Sent("/Api/cash_code_pay").size(), 1u);
  ASSERT_EQ(form.state().dstPay.size(), 1u);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM H_C_BillPayment"), 1);
  form.FormClose();
  EXPECT_TRUE(form.state().closed);
  // Closing the form after the payment is stored lets the bill go.
  EXPECT_FALSE(form.FBillLocked());
}

// Online member card.

// The checkout dies (the counter program is killed, its hold on the bill
// left behind) while a charge's outcome is not known. The bill's next
// checkout, at another counter or at this one, opens on the scan page locked
// on that trade: neither cash nor a settlement nor a new charge goes through
// until 停止等待 has asked the platform; then the trade is booked or closed
// and cash settles the rest.
TEST_P(ScanRecordTest, AnUnknownTradeHoldsItsBillAtEveryCounterUntilAsked) {
  // Each case leaves a charge whose outcome the dead checkout never learned. The trade is named by
  // its trade number when the charge's answer was lost, and by the payid when an answer had given
  // one.
  struct Case {
    const char* why;
    FakeHttpAnswer pay;  // what came back for cash_code_pay
    bool store_fails;    // the paid scan could not be stored before the end
    const char* ref;     // how the locked page names the trade
    const char* query;   // the platform's word when the stop asks
    const char* asked_payid;
    std::size_t cancels;
    const char* booked;  // the payid booked, nullptr for none
  };
  const Case cases[] = {
      {"the answer lost; the customer had paid",
       {502, "<html>Bad Gateway</html>", "text/html"},
       false,
       "交易号 B1",
       R"({"status":1,"payid":"P5","trid":"T5","type":"wx"})",
       "<absent>",
       0,
       "P5"},
      {"gone while the customer confirmed; closed",
       {200, R"({"status":0,"state":"WAIT","payid":"P7"})"},
       false,
       "付款号 P7",
       R"({"status":0,"state":"WAIT"})",
       "P7",
       1,
       nullptr},
      {"paid, gone before it could be stored",
       {200, R"({"status":1,"payid":"P9","trid":"T9","type":"wx"})"},
       true,
       "付款号 P9",
       R"({"status":1,"trid":"T9","type":"wx"})",
       "P9",
       0,
       "P9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    conn_->Execute("DELETE FROM H_C_BillPayment");
    conn_->Execute("DELETE FROM H_C_ScanTrade");
    // Puts the bill back to the status and paying counter each case starts from.
    conn_->Execute(
        "UPDATE H_C_BillInfo SET CurrentStatus = 0, PayingCounterID = 0");
    dc78_.Script("/Api/cash_code_pay", {c.pay});
    dc78_.Script("/Api/cash_pay_query", {{200, c.query}});
    dc78_.Script("/Api/cash_cancel_pay", {{200, R"({"status":1})"}});
    const std::size_t charges = dc78_.Sent("/Api/cash_code_pay").size();
    const std::size_t queries = dc78_.Sent("/Api/cash_pay_query").size();
    const std::size_t cancels = dc78_.Sent("/Api/cash_cancel_pay").size();
    OpenScan();
    if (c.store_fails) {
      StoringPayments(false);
    }
    form_->edtScanKeyDown(kEnter);
    // Dropping the form without FormClose stands for the killed program. The next statement puts
    // back the bill's hold, which a normal close would have released.
    form_.reset();  // nothing more of it runs ...
    // ... and, killed, it never gave the bill back.
    conn_->Execute(
        "UPDATE H_C_BillInfo SET CurrentStatus = 10, PayingCounterID = 1");
    // Storage is restored only after the form is gone. The paid-but-unstored case therefore has no
    // stored row, and later counters can still write.
    if (c.store_fails) {
      StoringPayments(true);
    }
    // Text of the payment and trade tables. It is compared before and after the refused attempts
    // to show they changed nothing.
    const auto paid = [this] {
      return testing::TablesText(*conn_, {"H_C_BillPayment", "H_C_ScanTrade"});
    };
    const std::string before = paid();
    // Checks a form locked on the unknown trade. Cash, Ok, Print, a new scan and leaving the page
    // must all leave the page, the grid and both tables unchanged. The last prompt must repeat the
    // page's label.
    const auto refused = [&](TFrm_PayBill& form, FakePrompts& prompts) {
      const ScanPageState& page = form.state().scan;
      ASSERT_EQ(form.state().page, PayPage::kScanPay);
      EXPECT_FALSE(form.state().entry_enabled);
      EXPECT_TRUE(page.btnScanStop_visible);
      EXPECT_FALSE(page.edtScan_enabled);
      EXPECT_FALSE(page.btnScanOk_enabled);
      EXPECT_FALSE(page.btnScanCancel_enabled);
      EXPECT_EQ(page.lbOptInfo.rfind("支付结果未知,上次收款 30.00 于 ", 0), 0u)
          << page.lbOptInfo;
      EXPECT_TRUE(page.lbOptInfo.ends_with(
          std::string(" 发出后未得到结果,请按停止等待确认,") + c.ref))
          << page.lbOptInfo;
      // Cash, a settlement, a new charge, leaving the page or the form:
      // nothing goes through.
      Choose("现金", form);
      form.edtPayMoneyChange("88.00");
      form.edtPayMoneyKeyDown(kEnter);
      form.btnOkClick();
      form.btnPrintClick();
      ASSERT_FALSE(prompts.shown().empty());
      EXPECT_EQ(prompts.shown().back().text, page.lbOptInfo);
      form.edtScanChange("134");
      form.edtScanKeyDown(kEnter);
      form.btnScanOkClick();
      form.btnCancel1Click();
      EXPECT_EQ(form.state().page, PayPage::kScanPay);
      EXPECT_FALSE(form.state().settled);
      EXPECT_TRUE(form.state().dstPay.empty());
      EXPECT_EQ(paid(), before);
    };
    {
      // Another counter takes the dead counter's bill over.
      const std::unique_ptr<TFrm_PayBill> other = TakeOverAtSecondCounter();
      ASSERT_TRUE(other->FBillLocked());
      refused(*other, second_prompts_);
    }
    // The other counter neither charged again nor queried.
    EXPECT_EQ(dc78_.Sent("/Api/cash_code_pay").size() - charges, 1u);
    EXPECT_EQ(dc78_.Sent("/Api/cash_pay_query").size(), queries);

    // Back at this counter: the same, until 停止等待 asks the platform.
    TFrm_PayBill& form = Open();
    refused(form, prompts_);
    form.btnScanStopClick();
    EXPECT_FALSE(form.state().scan.btnScanStop_visible);
    ASSERT_EQ(dc78_.Sent("/Api/cash_pay_query").size() - queries, 1u);
    const Fields asked =
        Pairs(dc78_.Sent("/Api/cash_pay_query").back().query());
    EXPECT_EQ(FieldOf(asked, "bzid"), "B1");
    // The query carries the payid only when the lost checkout had received one.
    EXPECT_EQ(FieldOf(asked, "payid"), c.asked_payid);
    EXPECT_EQ(dc78_.Sent("/Api/cash_cancel_pay").size() - cancels, c.cancels);
    EXPECT_EQ(dc78_.Sent("/Api/cash_code_pay").size() - charges, 1u);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM H_C_BillPayment"),
              c.booked != nullptr ? 1 : 0);
    if (c.booked != nullptr) {
      const auto stored = conn_->QueryFirst("SELECT * FROM H_C_BillPayment");
      EXPECT_EQ(stored->AsText("Remark"), c.booked);
      EXPECT_EQ(stored->AsMoney("PayAmount"), Money::FromYuan(30));
      EXPECT_EQ(stored->AsInt("YF"), 1);
    }
    // Asked: cash pays the rest and the bill is settled.
    form.btnCancel1Click();
    Choose("现金");
    // The bill owes 88.00, so after a booked 30.00 the cash rest is 88 − 30 = 58.00; otherwise
    // cash pays the full 88.00.
    form.edtPayMoneyChange(c.booked != nullptr ? "58.00" : "88.00");
    form.edtPayMoneyKeyDown(kEnter);
    form.btnOkClick();
    EXPECT_TRUE(form.state().settled) << LastShown();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM H_C_BillInfo WHERE Bill_ID = 'B1' "
                    "AND CurrentStatus = 1"),
              1);
    // Exactly one PayMode 0 row exists, the cash entered just now.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM H_C_BillPayment WHERE PayMode = 0"),
              1);
  }
}

// Counter 1's charge went unanswered and its dialog stayed open; counter 2
// took the bill over and its stop found the trade paid. Counter 1's stop then
// asks and closes nothing: the paid trade stays paid, booked once.
TEST_P(ScanRecordTest, ATradeBookedAtAnotherCounterIsNeitherAskedNorClosed) {
  dc78_.Script("/Api/cash_code_pay",
               {{502, "<html>Bad Gateway</html>", "text/html"}});
  dc78_.Script("/Api/cash_pay_query",
               {{200, R"({"status":1,"payid":"P5","trid":"T5","type":"wx"})"}});
  dc78_.Script("/Api/cash_cancel_pay", {{200, R"({"status":1})"}});
  // Counter 1's charge gets the gateway error, so its page locks on trade B1.
  TFrm_PayBill& first = OpenScan();
  first.edtScanKeyDown(kEnter);
  ASSERT_TRUE(first.state().scan.btnScanStop_visible);

  // Counter 2 takes the bill over and opens on the scan page. Its stop queries, finds P5 paid and
  // books it.
  const std::unique_ptr<TFrm_PayBill> other = TakeOverAtSecondCounter();
  ASSERT_EQ(other->state().page, PayPage::kScanPay);
  other->btnScanStopClick();
  ASSERT_EQ(other->state().dstPay.size(), 1u);

  // Counter 1's stop finds the trade already handled elsewhere. It sends no query (the single
  // query is counter 2's) and no close, and books nothing in its own grid.
  first.btnScanStopClick();
  EXPECT_EQ(first.state().scan.lbOptInfo,
            "此笔扫码收款已由其他款台处理,请重新进入结账.");
  EXPECT_FALSE(first.state().scan.btnScanStop_visible);
  EXPECT_EQ(dc78_.Sent("/Api/cash_pay_query").size(), 1u);
  EXPECT_TRUE(dc78_.Sent("/Api/cash_cancel_pay").empty());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM H_C_BillPayment WHERE Remark = 'P5'"),
            1);
  EXPECT_TRUE(first.state().dstPay.empty());
}

// The name generator gives each instance a readable backend suffix instead of an index.
INSTANTIATE_TEST_SUITE_P(Backends, ScanRecordTest,
                         ::testing::Values(platform::db::Backend::kSqlite,
                                           platform::db::Backend::kPostgresql),
                         [](const auto& info) {
                           return common::testing::BackendName(info.param);
                         });

// An open trade holds its own bill only. The record an older checkout kept
// in the program folder moves into the database: a trade booked already
// holds nothing, one still open holds its bill like any other.
TEST_F(MemberPagesTest, AnotherTableIsServedWhileAScanHoldsItsBill) {
  // A second bill on table A002, so the form can switch away from the held bill.
  testing::TestBill other;
  other.Bill_ID = "B2";
  other.Table_ID = "A002";
  other.Bill_Guidcode = "{guid-B2}";
  other.lines = {testing::TestLine{}};
  testing::InsertBill(*conn_, other);
  dc78_.Script("/Api/cash_code_pay",
               {{502, "<html>Bad Gateway</html>", "text/html"}});
  // Opened without a bill: the cashier types the tables.
  TFrm_PayBill& form = Open("");
  form.edtTableExit("A001");
  ASSERT_EQ(form.FBillID(), "B1");
  Choose("扫码支付");
  form.edtPayMoneyChange("30.00");
  form.edtScanChange("134");
  form.edtScanKeyDown(kEnter);
  ASSERT_TRUE(form.state().scan.btnScanStop_visible);
  EXPECT_FALSE(form.state().entry_enabled);
  // Held by its open trade, B1 still lets the cashier type another table.
  EXPECT_TRUE(form.state().table_while_held);

  // Switching to B2 gives a normal page. The scan lock belongs to B1 alone.
  form.edtTableExit("A002");
  EXPECT_EQ(form.FBillID(), "B2");
  EXPECT_EQ(form.state().page, PayPage::kPayRows);
  EXPECT_TRUE(form.state().entry_enabled);
  EXPECT_FALSE(form.state().scan.btnScanStop_visible);
  // B1 stays held by its trade, and is back on the scan page when served.
  EXPECT_THROW(common::RefuseWhileScanTradeOpen(*conn_, "B1"),
               platform::core::Refusal);
  // Back on A001, the form returns to B1's locked scan page without charging again.
  form.edtTableExit("A001");
  EXPECT_EQ(form.FBillID(), "B1");
  EXPECT_EQ(form.state().page, PayPage::kScanPay);
  EXPECT_TRUE(form.state().scan.btnScanStop_visible);
  EXPECT_EQ(dc78_.Sent("/Api/cash_code_pay").size(), 1u);
  form.FormClose();
  EXPECT_TRUE(form.state().closed);
}

TEST_F(MemberPagesTest, AnOpenTradeHoldsItsOwnBillOnly) {
  for (const char* id : {"B2", "B3"}) {
    testing::TestBill bill;
    bill.Bill_ID = id;
    // Tables A002 and A003 come from the digit in each bill id.
    bill.Table_ID = std::string("A00") + id[1];
    bill.Bill_Guidcode = std::string("{guid-") + id + "}";
    bill.lines = {testing::TestLine{}};
    testing::InsertBill(*conn_, bill);
  }
  // The answers go in order: the lost one for B1's charge, the paid one for B2's.
  dc78_.Script("/Api/cash_code_pay",
               {{502, "<html>Bad Gateway</html>", "text/html"},
                {200, R"({"status":1,"payid":"P2","trid":"T2","type":"wx"})"}});
  OpenScan("B1").edtScanKeyDown(kEnter);
  // Dropped without closing, B1's trade stays open in the database.
  form_.reset();  // gone with B1's charge unanswered

  // B2 knows nothing of it: charged and booked as usual.
  OpenScan("B2", "20.00").edtScanKeyDown(kEnter);
  ASSERT_EQ(dc78_.Sent("/Api/cash_code_pay").size(), 2u);
  EXPECT_EQ(FieldOf(Pairs(dc78_.Sent("/Api/cash_code_pay")[1].query()), "bzid"),
            "B2");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM H_C_BillPayment WHERE Bill_ID = 'B2' "
                  "AND Remark = 'P2'"),
            1);
  form_->FormClose();
  EXPECT_TRUE(form_->state().closed);
  // Reopening B1 finds its own open trade and locks on it again.
  Open("B1");
  EXPECT_EQ(form_->state().page, PayPage::kScanPay);
  EXPECT_TRUE(form_->state().scan.btnScanStop_visible);
  form_.reset();

  // What an older checkout left in the folder: B2's trade, booked before its
  // record could go, and B3's, never answered.
  {
    // An ini in the form of the older checkout's record: one section per trade number, with the
    // amount, send time and payid.
    std::filesystem::create_directories(db_->dir() / "OptFile");
    platform::files::IniFile ini(db_->dir() / "OptFile" / "ScanPay.ini");
    ini.WriteString("B2", "amt", "20.00");
    ini.WriteString("B2", "sent", "2024-06-01 08:00:00");
    ini.WriteString("B2", "payid", "P2");
    ini.WriteString("B3", "amt", "15.00");
    ini.WriteString("B3", "sent", "2024-06-01 08:05:00");
    ini.WriteString("B3", "payid", "");
  }
  // Opening a bill moves every section into the database and empties the file. B2's trade matches
  // its booked P2 and holds nothing, so the page is open.
  Open("B2");
  EXPECT_FALSE(form_->state().scan.btnScanStop_visible);
  EXPECT_TRUE(form_->state().entry_enabled);
  EXPECT_TRUE(common::ScanTradeRecord(db_->dir()).All().empty());
  form_->FormClose();
  // B3's trade has no payid, so it locks its bill. The label gives the amount and send time taken
  // from the ini.
  Open("B3");
  ASSERT_EQ(form_->state().page, PayPage::kScanPay);
  EXPECT_EQ(form_->state().scan.lbOptInfo,
            "支付结果未知,上次收款 15.00 于 2024-06-01 08:05:00 "
            "发出后未得到结果,请按停止等待确认,交易号 B3");
  form_.reset();
  // Opening and moving the record only read; nothing was asked of or closed at the platform.
  EXPECT_TRUE(dc78_.Sent("/Api/cash_pay_query").empty());
  EXPECT_TRUE(dc78_.Sent("/Api/cash_cancel_pay").empty());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM H_C_BillPayment"), 1);
  // Two trade rows have TradeState 0, as many as the unanswered trades of B1 and B3.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM H_C_ScanTrade WHERE TradeState = 0"),
            2);
}

// The trade's row is written before the charge. When that write fails, the request is never sent
// and the code stays for a retry.
TEST_F(MemberPagesTest, AChargeThatCannotBeRecordedDoesNotLeave) {
  // The trade's row cannot be written (a table of that name without its
  // columns stands in the way).
  conn_->Execute("DROP TABLE H_C_ScanTrade");
  // A one-column table of the same name makes the trade insert fail.
  conn_->Execute("CREATE TABLE H_C_ScanTrade (Trade_No VARCHAR(24))");
  dc78_.Script("/Api/cash_code_pay",
               {{200, R"({"status":1,"payid":"P1","type":"wx"})"}});
  TFrm_PayBill& form = OpenScan();
  form.edtScanKeyDown(kEnter);
  EXPECT_TRUE(dc78_.Sent("/Api/cash_code_pay").empty());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM H_C_BillPayment"), 0);
  const ScanPageState& page = form.state().scan;
  EXPECT_EQ(
      page.lbOptInfo.rfind("收款失败,扫码收款记录无法保存,数据库操作失败", 0),
      0u)
      << page.lbOptInfo;
  EXPECT_FALSE(page.btnScanStop_visible);
  EXPECT_EQ(page.edtScan, "134");
  EXPECT_TRUE(page.btnScanOk_enabled);
  form.FormClose();
  EXPECT_TRUE(form.state().closed);
}

// The typed id loses its non-digit, giving 13900000000. It is tried first as a card number,
// refused, then as a phone, which finds card 6001. Only the coupon whose range ends on the
// server_time's day is kept.
TEST_F(MemberPagesTest, OnlineCardIsReadByPhoneAndPaysWithCoupons) {
  dc78_.Script("/Api/mb_check",
               {{200, R"({"status":0,"info":"无此卡"})"},
                {200, R"({"status":1,"state":1,"mbno":"6001","id":"9",
                   "name":"王五","phone":"13900000000","balance":"50.00",
                   "points":"10.00","server_time":"2024-06-01 10:00:00",
                   "colist":[
                     {"vdate":"20240501-20240601","name":"今天到期","coid":"K1",
                      "cash":20,"requireamt":0},
                     {"vdate":"20240501-20240531","name":"昨天到期","coid":"K0",
                      "cash":5,"requireamt":0}]})"}});
  TFrm_PayBill& form = Open();
  Choose("在线会员卡");
  ASSERT_EQ(form.state().page, PayPage::kOnlineMember);
  form.edtOnLineCardIDChange("139x00000000");
  form.btnOnLineReadClick();
  const OnlinePageState& page = form.state().online;
  EXPECT_EQ(page.edtOnLineCardID, "6001");
  EXPECT_FALSE(page.edtOnLineCardID_enabled);
  EXPECT_TRUE(page.edtOnLineCzJe_enabled);
  EXPECT_FALSE(page.edtOnLineJfje_enabled);  // SWx12 off
  ASSERT_EQ(page.dstOnLineTicket.size(), 1u);
  EXPECT_EQ(page.dstOnLineTicket[0].coid, "K1");
  const auto checks = dc78_.Sent("/Api/mb_check");
  ASSERT_EQ(checks.size(), 2u);
  EXPECT_EQ(FieldOf(Pairs(checks[0].query()), "mbno"), "13900000000");
  EXPECT_EQ(FieldOf(Pairs(checks[1].query()), "phone"), "13900000000");

  // Amounts that are no amount.
  struct Amount {
    const char* text;
    const char* message;
  };
  // Unparsable text and a negative amount each get their own message. 50.01 exceeds the 50.00
  // balance, and none of them adds a row.
  const Amount bad[] = {{"abc", "请输入付款金额,或选择代金券."},
                        {"1..2", "请输入付款金额,或选择代金券."},
                        {"-5", "请输入正确的付款金额."},
                        {"50.01", "付款金额 大于 储值金额,请重新输入."}};
  for (const Amount& amount : bad) {
    SCOPED_TRACE(amount.text);
    form.edtOnLineCzJeChange(amount.text);
    form.btnOnLineOkClick();
    EXPECT_EQ(LastShown(), amount.message);
    EXPECT_TRUE(form.state().dstPay.empty());
  }
  // With coupon K1 chosen and no amount, the coupon's 20 pays on its own. Its id is kept for the
  // charge, and the page returns to the payment rows.
  form.dbGrdOnLineTicketUsedClick(0);
  form.edtOnLineCzJeChange("");
  form.btnOnLineOkClick();  // the coupon alone pays
  ASSERT_EQ(form.state().dstPay.size(), 1u);
  EXPECT_EQ(form.state().dstPay[0].PayAmount, Money::FromYuan(20));
  EXPECT_EQ(form.state().online.FOnLineCouponIDs, "K1");
  EXPECT_EQ(form.state().page, PayPage::kPayRows);
  EXPECT_EQ(form.FPaidAmount(), Money::FromYuan(20));
  form.FormClose();
}

// Stored-value card by number.

TEST_F(MemberPagesTest, CardNumberPagePaysWithinBalanceAndRest) {
  TFrm_PayBill& form = Open();
  // The card search panel fills as the cashier types. A pick fills the card number, shows the
  // balance, and proposes the bill's open rest as the amount.
  form.OpenSaveCardPage(1);
  ASSERT_EQ(form.state().page, PayPage::kCardNumber);
  // A card without money is not offered; the short name finds a card.
  form.edtSaveCardIDKeyUp("9");
  EXPECT_EQ(form.search_panel().shown_count(), 0u);
  form.edtSaveCardIDKeyUp("zh");
  ASSERT_EQ(form.search_panel().shown_count(), 1u);
  form.pnlGuestSaveClick(0);
  EXPECT_EQ(form.state().edtSaveCardID, "800001");
  EXPECT_EQ(form.state().lbSaveMoneys, "储值余额: 500.00");
  EXPECT_EQ(form.state().edtSaveCardMoneys, "88.00");  // the open rest

  struct Amount {
    const char* text;
    const char* message;  // "" when none
    const char* field;    // the amount field afterwards
  };
  // Bad text is kept in the field with one message. An amount above the rest is lowered to the
  // rest, 88.00, silently, and the entry is not booked.
  const Amount bad[] = {{"abc", "付款金额错误.", "abc"},
                        {"-5", "付款金额错误.", "-5"},
                        {"1..2", "付款金额错误.", "1..2"},
                        {"90", "", "88.00"}};  // above the rest: the rest
  for (const Amount& amount : bad) {
    SCOPED_TRACE(amount.text);
    const std::size_t shown = prompts_.shown().size();
    form.edtSaveCardMoneysChange(amount.text);
    form.btnOk3Click();
    EXPECT_EQ(prompts_.shown().size() > shown ? LastShown() : "",
              amount.message);
    EXPECT_EQ(form.state().edtSaveCardMoneys, amount.field);
    EXPECT_TRUE(form.state().dstPay.empty());
  }
  // Paying the same card again, 30 and then 20, merges into one row of 50. The card's balance
  // after it is 500 − 50 = 450.
  form.edtSaveCardMoneysChange("30");
  form.btnOk3Click();
  form.OpenSaveCardPage(1);
  form.edtSaveCardIDKeyUp("800001");
  form.edtSaveCardIDKeyDown(kEnter);
  form.edtSaveCardMoneysChange("20");
  form.btnOk3Click();
  ASSERT_EQ(form.state().dstPay.size(), 1u) << "one row per card";
  const PaymentGridRow& row = form.state().dstPay[0];
  EXPECT_EQ(row.PayAmount, Money::FromYuan(50));
  EXPECT_EQ(row.PayModeParam, 1);
  EXPECT_EQ(row.MoneyParam2, Money::FromYuan(450));
  EXPECT_EQ(row.Param2, "赵会员");

  // With SP33 only the card number is matched.
  form.FormClose();
  // With SP33 selected the search matches card numbers only. "1380" finds nothing, while "8000"
  // counts two cards without showing the panel.
  conn_->Execute(
      "UPDATE H_S_Character SET Selected = 1 WHERE Character_ID = 'SP33'");
  TFrm_PayBill& numbers = Open();
  numbers.OpenSaveCardPage(0);
  numbers.edtSaveCardIDKeyUp("1380");
  EXPECT_EQ(numbers.search_panel().shown_count(), 0u);
  numbers.edtSaveCardIDKeyUp("8000");
  EXPECT_EQ(numbers.search_panel().shown_count(), 2u);
  EXPECT_FALSE(numbers.search_panel().visible());
  // A card reported lost cannot pay.
  numbers.edtSaveCardIDKeyUp("800002");
  numbers.edtSaveCardIDKeyDown(kEnter);
  numbers.btnOk3Click();
  EXPECT_EQ(LastShown(), "卡 800002 已被挂失.");
  EXPECT_TRUE(numbers.state().dstPay.empty());
}

// Member platform.

TEST_F(MemberPagesTest, MemberPlatformReadsTheAccountAndSettlesTheBill) {
  // The member platform peer serves TLS with a test certificate. CaFile in the settings points at
  // the CA that signed it.
  ScriptedPeer wsh(
      platform::net::FakeTls{Pki().File("wsh.pem"), Pki().File("wsh-key.pem")});
  // Writes the member platform's credentials, shop, branch and waiter into the settings. The form
  // keeps the key out of the file in plain text, as checked below.
  WriteSettings("[WshApi]\r\nUseLocalSet=1\r\nhttps=" + wsh.base_url() +
                "\r\nApvUF=MBE4\r\nAtfBqn=OXK5\r\nUyxuCu=A7\r\nHszmtnHO=99\r\n"
                "Jffs=0\r\nCaFile=" +
                Pki().File("ca.pem").string() + "\r\nWaiterID=007\r\n");
  wsh.Script("/user/account",
             {{200, R"({"errcode":0,"res":[{"uno":"U77","uid":88,"name":"李四",
                 "balance":12345,"credit":12,"coupons":[
                   {"title":"菜品券","deno":0,"failure_time":"2099-01-01 00:00",
                    "coupon_ids":["C2","C1"],"products":["P9"]},
                   {"title":"过期券","deno":5,"failure_time":"2000-01-01",
                    "coupon_ids":["C9"],"products":[]}]}]})"}});
  wsh.Script("/deal/preview", {{200, R"({"errcode":0})"}});
  wsh.Script("/deal/commit", {{200, R"({"errcode":0})"}});
  TFrm_PayBill& form = Open();
  Choose("会员平台");
  ASSERT_EQ(form.state().page, PayPage::kMemberPlatform);
  // A scanned member code of 30 digits carries the card in places 3-18.
  form.edtWshCodeChange("99138000000001234512345678901x2");
  form.btnWshReadClick();
  const WshPageState& page = form.state().wsh;
  // The balance comes in cents (12345 becomes 123.45) and credit in whole units (12 becomes
  // 12.00). The expired group is dropped, and each id of the live group becomes a row, C1 first.
  EXPECT_EQ(page.edtWshCode, "1380000000012345");
  EXPECT_EQ(page.lbWshCzJe, "123.45");
  EXPECT_EQ(page.lbWshJfJe, "12.00");
  EXPECT_EQ(page.lbWshGuestID, "88");
  ASSERT_EQ(page.dstWsh.size(), 2u);  // the expired group is left out
  EXPECT_EQ(page.dstWsh[0].key, "C1");
  EXPECT_TRUE(page.btnWshTicketValue_enabled);
  // The account read posts req with the card number and sig. sig is an MD5 digest over the fields,
  // the app id and key, version and timestamp, recomputed here from the ts sent.
  const Fields read = Pairs(wsh.Sent("/user/account")[0].body);
  EXPECT_EQ(FieldOf(read, "req"), R"({"cno":"1380000000012345"})");
  EXPECT_EQ(FieldOf(read, "sig"),
            Pki().Digest("-md5",
                         "cno=1380000000012345&appid=APP1&appkey=KEY9&"
                         "v=1.0&ts=" +
                             FieldOf(read, "ts")));
  std::ifstream ini(db_->dir() / "SystemSet" / "LocalSysInfo.ini");
  const std::string ini_text(std::istreambuf_iterator<char>(ini), {});
  EXPECT_EQ(ini_text.find("KEY9"), std::string::npos)
      << "the key is kept protected";

  // A chosen product coupon with denomination 0 needs a value before Ok accepts it.
  form.dbGrdWshUsedClick(0);
  form.btnWshOkClick();
  EXPECT_EQ(LastShown(), "菜品券 请设置券金额.");
  // The value dialog takes 14.25. Together with the 73.75 of stored value that makes the bill's
  // 88.00.
  codes_ = {"14.25"};
  form.btnWshTicketValueClick();
  EXPECT_EQ(dialogs_.back(), "请输入菜品券金额.");
  form.edtWshCzjeChange("73.75");
  // The member's confirmation code, asked for when stored value is used.
  codes_ = {"4321"};  // the member's code for the stored value
  form.btnWshOkClick();
  ASSERT_TRUE(form.state().settled) << LastShown();
  const auto commit = Pairs(wsh.Sent("/deal/commit").at(0).body);
  // The commit's biz_id is the branch 01 followed by the bill id, with the member's code as
  // verify_sms. One row each for the coupon and the stored value is stored.
  EXPECT_EQ(FieldOf(commit, "req"), R"({"biz_id":"01B1","verify_sms":"4321"})");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM H_C_BillPayment WHERE Bill_ID = 'B1'"),
            2);
}

}  // namespace
}  // namespace backoffice::checkout
