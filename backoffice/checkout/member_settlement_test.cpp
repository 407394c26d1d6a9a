// Settlements paid through the member platforms: the member platform over
// TLS (a test authority made by openssl; `sig` checked with openssl's MD5),
// the online card's platform over plain HTTP, both loopback fakes answering
// from scripts.
#include "backoffice/checkout/member_settlement.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <map>
#include <mutex>

#include "backoffice/checkout/checkout_test_bills.h"
#include "backoffice/checkout/member_platform_fakes.h"
#include "backoffice/checkout/settlement.h"
#include "backoffice/checkout/wsh_deal_number.h"
#include "backoffice/common/data/demo_database.h"
#include "platform/core/error.h"
#include "platform/crypto/openssl_cli_testing.h"
#include "platform/net/http_server_fake.h"
#include "platform/net/net_error.h"

namespace backoffice::checkout {
namespace {

using platform::money::Money;
using platform::net::FakeHttpAnswer;
using testing::FakeClock;
using testing::FieldOf;
using testing::Fields;
using testing::Pairs;
using testing::Pki;
using testing::ScriptedPeer;

// kBill is also the first deal number this bill gets; later deals count upward from it.
constexpr const char* kBill = "24060100001";
constexpr const char* kGuid = "{00000000-0000-0000-0000-000000000001}";

// Raw 1/10000 units: 1342500 is 134.25 yuan and 142500 is 14.25.
Money Units(std::int64_t units) { return Money::FromUnits(units); }

// Each test gets a fresh SQLite demo database holding one unsettled member bill (status 10, card
// type 4, BillParameter 4). It also gets scripted fakes for both platforms and callbacks that
// record every dialog.
class MemberSettlementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = common::testing::DemoDatabase::Make(platform::db::Backend::kSqlite);
    conn_.emplace(db_->Open());
    testing::TestBill bill = testing::PlainBill(kBill, 10);
    bill.CurrentStatus = 10;
    bill.PayingCounterID = 1;
    bill.CardType = 4;
    bill.BillParameter = 4;
    bill.DstCard_ID = "M100";
    bill.Guest_ID = "G100";
    testing::InsertBill(*conn_, bill);
    // Makes 35 the member-platform coupon mode, which the first test expects on the coupon row.
    conn_->Execute(
        "INSERT INTO H_S_VipInfPayed (ID, PayOrder, PaymentIndex, PayName) "
        "VALUES (1, 3, 35, '微生活券')");
    // Gives the online platform an account, which sends msid=M1 on mb_trans and lets AfterCommit's
    // account read succeed.
    conn_->Execute(
        "UPDATE H_S_WxDc SET apiNo = 'M1', apiKey = 'DCKEY' WHERE ID = 1");
    // The member-platform fake serves TLS with the test certificate, and ca_file makes the client
    // trust it.
    wsh_.emplace(platform::net::FakeTls{Pki().File("wsh.pem"),
                                        Pki().File("wsh-key.pem")});
    link_.wsh.BaseUrl = wsh_->base_url();
    link_.wsh.AppId = "APP1";
    link_.wsh.AppKey = "KEY9";
    link_.wsh.ShopId = "S1";
    link_.wsh.BranchId = "01";
    link_.wsh.CashierId = "007";
    link_.wsh.http.ca_file = Pki().File("ca.pem");
    link_.dc78.ApiUrl = dc78_.base_url();
    link_.dc78_account = {"M1", "DCKEY"};
    link_.clock = &clock_;
    // Pauses are counted instead of slept, so repeated attempts cost no time.
    link_.pause = [this] { ++pauses_; };
    link_.app_dir = db_->dir();
    // Answers come from codes_ in order. An empty queue, or a scripted nullopt, plays a cancelled
    // dialog.
    link_.ask_code = [this](const MemberCodeRequest& request) {
      asked_.push_back(request);
      std::optional<std::string> answer;
      if (!codes_.empty()) {
        answer = codes_.front();
        codes_.pop_front();
      }
      return answer;
    };
    // Every yes/no question is answered yes and recorded, so the points offer keeps going after a
    // failure.
    link_.ask = [this](const std::string& message) {
      questions_.push_back(message);
      return true;
    };
    link_.inform = [this](const std::string& m) { notices_.push_back(m); };
  }

  // The server clock and flags are reloaded on every call, so Switch changes made between
  // settlements take effect.
  SettleBillResult Settle(CheckoutBill& bill) {
    server_clock_.emplace(common::ServerClock::Read(*conn_));
    flags_ = common::LoadSystemFlags(*conn_);
    SettlementContext context(*conn_, *server_clock_, flags_);
    context.pay_ways = LoadPayWays(*conn_);
    context.CashierID = "0001";
    context.CashierName = "张三";
    context.CounterID = 1;
    context.ShopBranchID = "01";
    context.member = &link_;
    return SettleBill(bill, context, 0);
  }

  // Switches a flag on with its parameters; for example, Switch("SWx16", 0, 200) asks online
  // passwords only above 200 yuan.
  void Switch(const char* code, int param1 = 0, int param2 = 0,
              int waitnum = 0) {
    conn_->Execute(
        "UPDATE H_S_Character SET Selected = 1, Param1 = ?, Param2 = ?, "
        "Waitnum = ? WHERE Character_ID = ?",
        {param1, param2, waitnum, code});
  }

  // Every total is set to the 134.25 due, which the single payment row covers.
  static CheckoutBill Bill(std::vector<PaymentGridRow> rows) {
    CheckoutBill bill;
    bill.FBillID = kBill;
    bill.FBillGuid = kGuid;
    bill.edtTable = "A001";
    bill.dstPay = std::move(rows);
    bill.totals.FDueAmount = Units(1342500);
    bill.totals.FBusinessMoney = Units(1342500);
    bill.totals.FOddDishMoney = Units(1342500);
    bill.totals.FTotalMealMoney = Units(1342500);
    return bill;
  }

  static PaymentGridRow Row(int mode, const char* name, Money amount) {
    PaymentGridRow row;
    row.PayMode = mode;
    row.PayModeName = name;
    row.PayAmount = amount;
    return row;
  }

  // A member-platform payment of 100.00 stored value, 20 points and a dish
  // coupon of 14.25.
  static CheckoutBill WshBill() {
    PaymentGridRow row = Row(12, "微生活", Units(1342500));
    row.Remark = "r12";
    CheckoutBill bill = Bill({row});
    bill.wsh.edtWshCode = "13800000000";
    bill.wsh.edtWshCzje = "100";
    bill.wsh.edtWshJfJe = "20";
    bill.wsh.lbWshGuestID = "88";
    bill.wsh.lbWshUid = "U77";
    bill.wsh.lbWshGuestName = "李四";
    bill.wsh.lbWshCzJe = "500.00";
    bill.wsh.lbWshJfJe = "30.00";
    WshCoupon unused;
    unused.key = "C0";
    unused.Values = Money::FromYuan(5);
    WshCoupon dish;
    dish.key = "C1";
    dish.Used = true;
    dish.products = "P9";
    dish.Values = Units(142500);
    bill.wsh.dstWsh = {unused, dish};
    return bill;
  }

  std::int64_t Count(const std::string& table) {
    return conn_->QueryFirst("SELECT COUNT(*) AS n FROM " + table)->AsInt("n");
  }

  // Concatenates every file under the database directory whose name starts with "wsh", which is
  // how the daily run logs are named.
  std::string RunLog() {
    std::string all;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(db_->dir())) {
      if (entry.path().filename().string().rfind("wsh", 0) != 0) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      all += std::string(std::istreambuf_iterator<char>(in), {});
    }
    return all;
  }

  std::unique_ptr<common::testing::DemoDatabase> db_;
  std::optional<platform::db::Connection> conn_;
  std::optional<common::ServerClock> server_clock_;
  common::SystemFlags flags_;
  std::optional<ScriptedPeer> wsh_;
  ScriptedPeer dc78_;
  FakeClock clock_;
  MemberPlatformLink link_;
  int pauses_ = 0;
  std::deque<std::optional<std::string>> codes_;
  std::vector<MemberCodeRequest> asked_;
  std::vector<std::string> questions_;
  std::vector<std::string> notices_;
};

TEST_F(MemberSettlementTest, MemberPlatformDealIsPreviewedCommittedAndStored) {
  wsh_->Script("/deal/preview", {{200, R"({"errcode":0,"errmsg":"ok"})"}});
  wsh_->Script("/deal/commit", {{200, R"({"errcode":0})"}});
  codes_ = {"4321"};
  CheckoutBill bill = WshBill();
  const SettleBillResult result = Settle(bill);
  ASSERT_TRUE(result.ok) << result.Msg;

  // The preview's consume_amount 24825 and payment_amount 11400 differ by the 134.25 row (13425
  // hundredths); 11400 is what the commit leaves outside the platform.
  const auto previews = wsh_->Sent("/deal/preview");
  ASSERT_EQ(previews.size(), 1u);
  const Fields form = Pairs(previews[0].body);
  // The form carries exactly six fields in this order; the request JSON goes in req.
  ASSERT_EQ(form.size(), 6u);
  const char* names[] = {"req", "appid", "v", "ts", "sig", "fmt"};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(form[i].first, names[i]);
  // A branch-prefixed deal number keeps its leading zero as a string; the
  // member number and user id are numbers.
  EXPECT_EQ(
      form[0].second,
      R"({"biz_id":"0124060100001","cashier_id":"007","cno":13800000000,)"
      R"("consume_amount":24825,"count_num":1,"deno_coupon_ids":["C1"],)"
      R"("payment_amount":11400,"payment_mode":1,"products":[{"coupons_ids":)"
      R"(["C1"],"is_activity":2,"name":"cjq","no":"P9","num":1,"price":1425}],)"
      R"("shop_id":"S1","sub_balance":"10000","sub_credit":"20","uid":88})");
  // ts is read back from the form because the clock sets it; the signature check needs it.
  const std::string ts = FieldOf(form, "ts");
  EXPECT_EQ(FieldOf(form, "fmt"), "JSON");
  // The signature is the MD5 of the name-ordered pairs followed by appid, appkey, v and ts,
  // computed independently with openssl.
  EXPECT_EQ(
      FieldOf(form, "sig"),
      Pki().Digest(
          "-md5",
          "biz_id=0124060100001&cashier_id=007&cno=13800000000&consume_amount="
          "24825&count_num=1&deno_coupon_ids%5B0%5D=C1&payment_amount=11400&"
          "payment_mode=1&products%5B0%5D%5Bcoupons_ids%5D%5B0%5D=C1&products%"
          "5B0%5D%5Bis_activity%5D=2&products%5B0%5D%5Bname%5D=cjq&products%"
          "5B0%5D%5Bno%5D=P9&products%5B0%5D%5Bnum%5D=1&products%5B0%5D%"
          "5Bprice%5D=1425&shop_id=S1&sub_balance=10000&sub_credit=20&uid=88&"
          "appid=APP1&appkey=KEY9&v=1.0&ts=" +
              ts));

  // Stored value needs the member's code, which the commit carries.
  ASSERT_EQ(asked_.size(), 1u);
  // The deal's code dialog shows no verification-code button, unlike the online card's.
  EXPECT_FALSE(asked_[0].verify);
  const auto commits = wsh_->Sent("/deal/commit");
  ASSERT_EQ(commits.size(), 1u);
  const Fields commit = Pairs(commits[0].body);
  EXPECT_EQ(FieldOf(commit, "req"),
            R"({"biz_id":"0124060100001","verify_sms":"4321"})");
  EXPECT_EQ(FieldOf(commit, "sig"),
            Pki().Digest("-md5",
                         "biz_id=0124060100001&verify_sms=4321&appid=APP1&"
                         "appkey=KEY9&v=1.0&ts=" +
                             FieldOf(commit, "ts")));
  // The app key is only hashed into sig, never sent.
  for (const auto& request : wsh_->Sent("/deal/commit")) {
    EXPECT_EQ(request.body.find("KEY9"), std::string::npos);
  }

  const platform::db::Rows rows = conn_->Query(
      "SELECT * FROM H_C_BillPayment WHERE Bill_ID = ? ORDER BY PayMode",
      {kBill});
  // One row per part, sorted by mode: stored value 12 (500 - 100 leaves 400), points 34 (30 - 20
  // leaves 10), coupons 35.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].AsInt("PayMode"), 12);
  EXPECT_EQ(rows[0].AsText("PayModeName"), "微储值");
  EXPECT_EQ(rows[0].AsMoney("PayAmount"), Money::FromYuan(100));
  EXPECT_EQ(rows[0].AsMoney("MoneyParam2"), Money::FromYuan(400));
  EXPECT_EQ(rows[0].AsText("PayModeparamName"), "U77");
  EXPECT_EQ(rows[0].AsText("Param1"), "13800000000");
  EXPECT_EQ(rows[0].AsText("Param2"), "李四");
  EXPECT_EQ(rows[0].AsText("Remark"), "r12");
  EXPECT_EQ(rows[1].AsInt("PayMode"), 34);
  EXPECT_EQ(rows[1].AsMoney("MoneyParam2"), Money::FromYuan(10));
  EXPECT_EQ(rows[2].AsInt("PayMode"), 35);
  EXPECT_EQ(rows[2].AsMoney("PayAmount"), Units(142500));
  EXPECT_EQ(rows[2].AsText("Remark"),
            R"(;C1;{"coupons_ids":["C1"],"is_activity":2,"name":"cjq",)"
            R"("no":"P9","num":1,"price":1425})");
  for (const auto& row : rows) EXPECT_EQ(row.AsInt("IndexID"), 1);
  // The points mode is not turnover.
  EXPECT_EQ(result.ActualPay, Units(1342500 - 200000));

  // The run log must hold the commit line but never the app key.
  const std::string log = RunLog();
  EXPECT_EQ(log.find("KEY9"), std::string::npos);
  EXPECT_NE(log.find("deal commit biz_id=0124060100001"), std::string::npos);
}

// Each case starts a fresh fake. The commit count shows that a commit is sent at most once, even
// when its answer is lost.
TEST_F(MemberSettlementTest, RefusedDealsLeaveTheBillUnsettled) {
  struct Case {
    const char* name;
    FakeHttpAnswer preview;
    FakeHttpAnswer commit;
    std::optional<std::string> code;
    const char* message_start;
    std::size_t commits;
  };
  FakeHttpAnswer hang_up;
  hang_up.hang_up = true;
  const Case cases[] = {
      {"preview refused",
       {200, R"({"errcode":5,"errmsg":"无此会员"})"},
       {200, R"({"errcode":0})"},
       "1",
       "交易预览失败,5,无此会员",
       0},
      {"code not given",
       {200, R"({"errcode":0})"},
       {200, R"({"errcode":0})"},
       std::nullopt,
       "未输入交易密码或客户密码.",
       0},
      {"commit refused",
       {200, R"({"errcode":0})"},
       {200, R"({"errcode":7,"errmsg":"余额不足"})"},
       "1",
       "交易提交失败,7,余额不足",
       1},
      // The platform may have acted on a commit whose answer was lost: it is
      // never sent again.
      {"commit answer lost",
       {200, R"({"errcode":0})"},
       hang_up,
       "1",
       "交易提交失败,",
       1},
      {"answer cut short",
       {200, R"({"errcode":0})"},
       {200, R"({"errc)"},
       "1",
       "会员平台 应答不是 JSON",
       1},
  };
  // After attempt n, the deal number is the bill's date part, n as two digits and "001": attempt 1
  // gives "24060101001".
  int attempt = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wsh_.emplace(platform::net::FakeTls{Pki().File("wsh.pem"),
                                        Pki().File("wsh-key.pem")});
    link_.wsh.BaseUrl = wsh_->base_url();
    wsh_->Script("/deal/preview", {c.preview});
    wsh_->Script("/deal/commit", {c.commit});
    codes_ = {c.code};
    CheckoutBill bill = WshBill();
    const SettleBillResult result = Settle(bill);
    EXPECT_FALSE(result.ok);
    // rfind at position 0 checks only that the message starts with the expected text.
    EXPECT_EQ(result.Msg.rfind(c.message_start, 0), 0u) << result.Msg;
    EXPECT_EQ(wsh_->Sent("/deal/commit").size(), c.commits);
    // No payment rows and status still 10 show that the whole settlement was rolled back.
    EXPECT_EQ(Count("H_C_BillPayment"), 0);
    EXPECT_EQ(conn_->QueryFirst("SELECT CurrentStatus FROM H_C_BillInfo")
                  ->AsInt("CurrentStatus"),
              10);
    // Every attempt takes a new deal number.
    const Fields req = Pairs(wsh_->Sent("/deal/preview")[0].body);
    const std::string deal =
        attempt == 0 ? std::string(kBill)
                     : "240601" + std::string(attempt < 10 ? "0" : "") +
                           std::to_string(attempt) + "001";
    EXPECT_NE(FieldOf(req, "req").find("\"01" + deal + "\""), std::string::npos)
        << FieldOf(req, "req");
    ++attempt;
  }
}

TEST_F(MemberSettlementTest, OnlineCardIsDebitedWithItsPasswordAndStored) {
  dc78_.Script("/Api/mb_trans", {{200, R"({"status":1,"info":"ok"})"}});
  codes_ = {"8888"};
  PaymentGridRow row = Row(31, "线上储值", Units(1342500));
  row.PayModeParam = 6;
  row.PayModeparamName = "王五";
  row.Param1 = "6001";
  row.Param2 = "ID9";
  row.Remark = "r31";
  CheckoutBill bill = Bill({row});
  bill.online.edtOnLineCardID = " 6001 ";
  bill.online.lbOnlineCzje = "300";
  bill.online.lbOnLineJfje = "50";
  bill.online.FOnLineStoredAmount = Money::FromYuan(100);
  bill.online.FOnLinePointsAmount = Units(142500);
  bill.online.FOnLineCouponAmount = Money::FromYuan(20);
  bill.online.FOnLineCouponIDs = "K1,K2";
  const SettleBillResult result = Settle(bill);
  ASSERT_TRUE(result.ok) << result.Msg;

  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_TRUE(asked_[0].verify);
  EXPECT_EQ(asked_[0].action, 1);
  EXPECT_EQ(asked_[0].member_no, "6001");
  EXPECT_EQ(asked_[0].amount, Money::FromYuan(100));
  const auto sent = dc78_.Sent("/Api/mb_trans");
  ASSERT_EQ(sent.size(), 1u);
  const Fields query = Pairs(sent[0].query());
  EXPECT_EQ(FieldOf(query, "amt"), "100.00");
  EXPECT_EQ(FieldOf(query, "subject"), "btczxf");
  EXPECT_EQ(FieldOf(query, "ref"), kBill);
  EXPECT_EQ(FieldOf(query, "vericode"), "8888");
  EXPECT_EQ(FieldOf(query, "op"), "0001");
  EXPECT_EQ(FieldOf(query, "lsco"), "K1,K2");
  EXPECT_EQ(FieldOf(query, "points"), "14.25");
  // FieldOf gives "<absent>" when the query has no such field.
  EXPECT_EQ(FieldOf(query, "ptamt"), "<absent>");
  EXPECT_EQ(FieldOf(query, "msid"), "M1");

  const platform::db::Rows rows = conn_->Query(
      "SELECT * FROM H_C_BillPayment WHERE Bill_ID = ? ORDER BY PayMode",
      {kBill});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].AsInt("PayMode"), 31);
  EXPECT_EQ(rows[0].AsMoney("MoneyParam2"), Money::FromYuan(200));
  EXPECT_EQ(rows[0].AsText("Remark"), "r31");
  EXPECT_EQ(rows[1].AsInt("PayMode"), 33);
  EXPECT_EQ(rows[1].AsText("Remark"), "K1,K2");
  EXPECT_EQ(rows[2].AsInt("PayMode"), 34);
  for (const auto& stored : rows) {
    EXPECT_EQ(stored.AsInt("PayModeParam"), 5);
    EXPECT_EQ(stored.AsText("Param1"), "6001");
  }
  EXPECT_EQ(result.ActualPay, Units(1342500 - 142500));

  // A refusal rolls everything back; a small payment under SWx16 needs no
  // password.
  conn_->Execute("DELETE FROM H_C_BillPayment");
  conn_->Execute(
      "UPDATE H_C_BillInfo SET CurrentStatus = 10, Bill_Guidcode = ?", {kGuid});
  // With SWx16's Param2 at 200, the 100-yuan debit asks no password and sends no vericode.
  Switch("SWx16", 0, 200);
  dc78_.Script("/Api/mb_trans", {{200, R"({"status":0,"info":"卡已冻结"})"}});
  asked_.clear();
  CheckoutBill again = bill;
  const SettleBillResult refused = Settle(again);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.Msg, "交易提交失败,卡已冻结.");
  EXPECT_TRUE(asked_.empty());
  EXPECT_EQ(
      FieldOf(Pairs(dc78_.Sent("/Api/mb_trans").back().query()), "vericode"),
      "<absent>");
  EXPECT_EQ(Count("H_C_BillPayment"), 0);
}

// A cash member bill of 134.25 exceeds jfbz 100 and gets a jflx 0 record plus one wake-up file.
// Its points base also exceeds Waitnum 50, so the offer follows: the first card dialog is
// cancelled, the second succeeds.
TEST_F(MemberSettlementTest, MemberBillsGetPointsRecordsAndTheOffer) {
  Switch("SP16");
  Switch("SWx13", 0, 0, 50);
  conn_->Execute("UPDATE H_S_VipInf SET jffs = 0, jfbz = 100 WHERE ID = 1");
  dc78_.Script("/Api/mb_points", {{200, R"({"status":1})"}});
  codes_ = {std::nullopt, "6001"};
  CheckoutBill bill = Bill({Row(0, "现金", Units(1342500))});
  const SettleBillResult result = Settle(bill);
  ASSERT_TRUE(result.ok) << result.Msg;

  const auto record = conn_->QueryFirst("SELECT * FROM H_S_WshJfRecord");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->AsInt("jflx"), 0);
  EXPECT_EQ(record->AsMoney("wshXfje"), Units(1342500));
  EXPECT_EQ(record->AsText("cardID"), "M100");
  EXPECT_EQ(record->AsInt("state"), -1);
  EXPECT_TRUE(std::filesystem::exists(db_->dir() / "WkUp/CallWSH/1.txt"));

  // The offer: the first card dialog is cancelled, the second credits.
  ASSERT_EQ(questions_.size(), 2u);
  EXPECT_EQ(questions_[0], "A001 结帐完成,是否积分?");
  EXPECT_EQ(questions_[1], "会员卡交易失败,是否继续操作【未输入会员卡号】");
  EXPECT_EQ(asked_.at(0).prompt, "请输入会员卡号");
  const auto points = dc78_.Sent("/Api/mb_points");
  ASSERT_EQ(points.size(), 1u);
  const Fields query = Pairs(points[0].query());
  EXPECT_EQ(FieldOf(query, "mbno"), "6001");
  EXPECT_EQ(FieldOf(query, "amt"), "134.25");
  EXPECT_EQ(FieldOf(query, "totalamt"), "134.25");
  EXPECT_EQ(FieldOf(query, "memo"), kBill);
  EXPECT_EQ(notices_, std::vector<std::string>{"卡 6001 交易成功."});
}

// only_unreached repeats just NetNotReached; a lost or empty answer stops at once. A read with
// only_unreached false repeats while the body stays empty, and three attempts is the most.
TEST(CallWithAttemptsTest, RepeatsOnlyWhatIsSafeToRepeat) {
  using platform::net::NetError;
  using platform::net::NetNotReached;
  enum Step { kUnreached, kLost, kEmpty, kAnswer };
  struct Case {
    const char* name;
    bool only_unreached;
    std::vector<Step> steps;
    int calls;
    const char* body;
  };
  const Case cases[] = {
      {"unreached twice, then answered",
       true,
       {kUnreached, kUnreached, kAnswer},
       3,
       "{}"},
      {"a lost answer is not asked again", true, {kLost, kAnswer}, 1, ""},
      {"an empty answer came from the platform",
       true,
       {kEmpty, kAnswer},
       1,
       ""},
      {"a read is repeated while empty", false, {kEmpty, kLost, kEmpty}, 3, ""},
      {"three attempts at most",
       true,
       {kUnreached, kUnreached, kUnreached, kAnswer},
       3,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    AttemptRule rule;
    rule.only_unreached = c.only_unreached;
    int calls = 0;
    int pauses = 0;
    const CallOutcome outcome = CallWithAttempts(
        rule, clock, [&] { ++pauses; },
        [&]() -> std::string {
          const Step step = c.steps.at(static_cast<std::size_t>(calls++));
          if (step == kUnreached) throw NetNotReached("no connection");
          if (step == kLost) throw NetError("connection reset");
          return step == kEmpty ? "" : "{}";
        });
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(outcome.body, c.body);
  }
  // No attempt starts once the time is up.
  FakeClock clock;
  int calls = 0;
  CallWithAttempts(AttemptRule{}, clock, {}, [&]() -> std::string {
    ++calls;
    clock.steady += std::chrono::seconds(30);
    throw NetNotReached("no connection");
  });
  EXPECT_EQ(calls, 2);
}

// Only plain integers that fit become JSON numbers. A leading zero, an empty string, letters,
// decimals or overflow keep the text a string, and quotes are escaped.
TEST(NumberOrStringTest, OnlyPlainIntegersGoAsNumbers) {
  struct Case {
    const char* text;
    const char* json;
  };
  const Case cases[] = {{"88", "88"},
                        {"-3", "-3"},
                        {"0", "0"},
                        {"0124060100001", "\"0124060100001\""},
                        {"", "\"\""},
                        {"12a", "\"12a\""},
                        {"1.5", "\"1.5\""},
                        {"99999999999999999999", "\"99999999999999999999\""},
                        {"S\"1", "\"S\\\"1\""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(NumberOrString(c.text).dump(), c.json);
  }
}

// A bill's first deal uses its own number, recording MaxID 0. Each later deal inserts MaxID + 1
// after the six-character date part: 1 gives "01", 10 gives "10" and 100 widens the number.
// Another bill starts again from its own number.
TEST(NewWshBizIdTest, CountsTheDealsOfABill) {
  auto db = common::testing::DemoDatabase::Make(platform::db::Backend::kSqlite);
  platform::db::Connection conn = db->Open();
  const platform::db::DateTime today = *platform::db::MakeDateTime(2024, 6, 1);
  EXPECT_EQ(NewWshBizId(conn, kBill, today), kBill);
  const auto row = conn.QueryFirst("SELECT * FROM H_S_WshPrvRecord");
  EXPECT_EQ(row->AsInt("MaxID"), 0);
  EXPECT_EQ(NewWshBizId(conn, kBill, today), "24060101001");
  conn.Execute("UPDATE H_S_WshPrvRecord SET MaxID = 9");
  EXPECT_EQ(NewWshBizId(conn, kBill, today), "24060110001");
  conn.Execute("UPDATE H_S_WshPrvRecord SET MaxID = 99");
  EXPECT_EQ(NewWshBizId(conn, kBill, today), "240601100001");
  EXPECT_EQ(NewWshBizId(conn, "24060100002", today), "24060100002");
}

}  // namespace
}  // namespace backoffice::checkout
