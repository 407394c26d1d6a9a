#include "backend/commands/checkout_commands.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "backend/commands/back_end_fixture.h"
#include "backoffice/checkout/checkout_test_bills.h"
#include "backoffice/common/data/demo_database.h"
#include "platform/files/ini_file.h"
#include "platform/money/money_text.h"

namespace backend {
namespace {

using platform::db::Backend;
using platform::db::Connection;
using platform::db::Row;
using platform::money::Money;
using testing::BackEndFixture;
using testing::CheckoutPayRequest;
using testing::DeskRequest;
using testing::Dish;
using testing::OrderRequest;
using testing::PaySpec;
using Lines = std::vector<std::string>;

Money Yuan(const char* text) { return *platform::money::ParseMoney(text); }

class CheckoutCommandsTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override { Start(); }

  void Start(const std::function<void(Connection&)>& prepare = {}) {
    f_ = BackEndFixture::Make(GetParam(), prepare);
    if (!f_) GTEST_SKIP() << "QV_TEST_PG is not set";
    ASSERT_EQ(BackEndFixture::Text(f_->Login("1", "0001", "1234"))[1],
              "1 登录成功");
    OpenAndOrder("A001");
  }
  // 2 x 38 + 12.50 = 88.50.
  void OpenAndOrder(const std::string& desk) {
    ASSERT_EQ(BackEndFixture::Text(f_->OpenTable("1", desk, 4, "0001"))[1],
              "开台成功!");
    ASSERT_EQ(BackEndFixture::Text(f_->Send(
                  OrderRequest("1", desk, "12:00:00",
                               {Dish("02101").Qty("2"), Dish("01101")})))[1],
              "点菜成功!");
  }

  Lines Send(const gate::GateRequest& request) {
    return BackEndFixture::Text(f_->Send(request));
  }
  Lines Ask(const std::string& code, const std::string& desk = "A001",
            const std::string& terminal = "1") {
    return Send(DeskRequest(code, terminal, desk));
  }
  Lines Pay(const std::string& amount, const std::vector<PaySpec>& payments,
            const std::string& desk = "A001") {
    return Send(CheckoutPayRequest("1", desk, amount, payments));
  }

  Row Bill(const std::string& table = "A001") {
    return *f_->Open().QueryFirst(
        "SELECT * FROM H_C_BillInfo WHERE Table_ID = ? ORDER BY Bill_ID DESC",
        {table});
  }
  void Execute(const std::string& sql) { f_->Open().Execute(sql); }
  // Every table a total or a settlement writes, as text.
  std::string Written() {
    Connection conn = f_->Open();
    std::vector<std::string> tables =
        backoffice::checkout::testing::SettlementTables();
    tables.push_back("H_C_CollectTimes");
    return backoffice::checkout::testing::TablesText(conn, tables);
  }
  std::filesystem::path OptFile(const char* name) {
    return f_->dir() / "OptFile" / name;
  }
  const std::vector<std::string>& Calls() { return f_->libraries().calls(); }

  std::unique_ptr<BackEndFixture> f_;
};

TEST_P(CheckoutCommandsTest, SummarizeTotalsTheBillAndAnswersTheQuery) {
  const std::string bill_id = Bill().AsText("Bill_ID");
  const Lines answer = Ask("ZDYJ");
  ASSERT_GE(answer.size(), 2u);
  EXPECT_EQ(answer[0], "ZDYJ 1");
  EXPECT_EQ(answer[1], "人数4 共2道菜,合计88.50,应收88.50");
  EXPECT_EQ(answer.size(), 4u);
  EXPECT_TRUE(Bill().AsBool("IfBillChecked"));
  EXPECT_EQ(Bill().AsMoney("ActualPay"), Yuan("88.5"));
  EXPECT_EQ(Calls(), (Lines{"CollectedBills " + bill_id + " A001"}));

  const platform::files::IniFile ini(OptFile("Collect.ini"));
  const std::pair<const char*, std::string> keys[] = {
      {"billid", bill_id},     {"tableid", "A001"},  {"CardID", ""},
      {"GuestID", ""},         {"GuestName", ""},    {"UseVipPrice", "0"},
      {"CardType", "0"},       {"CollectType", "0"}, {"AllDisCount", "0"},
      {"DisCountRate", "100"}, {"ServiceRate", "0"},
  };
  for (const auto& [key, value] : keys) {
    SCOPED_TRACE(key);
    EXPECT_EQ(ini.ReadString("Collection", key, "missing"), value);
  }

  // Totalled already: answered without a second total.
  EXPECT_EQ(Ask("ZDYJ"), answer);
  EXPECT_EQ(Calls().size(), 1u);
}

TEST_P(CheckoutCommandsTest, SummarizeRefusesWithTheCheckTexts) {
  ASSERT_EQ(BackEndFixture::Text(f_->Login("3", "0002", "5678"))[1],
            "1 登录成功");
  struct Case {
    const char* state;  // UPDATE of the bill first; empty: none
    const char* terminal;
    const char* desk;
    const char* want;
  };
  const Case cases[] = {
      {"", "1", "A002", "A002 未开台,请开台后操作."},
      {"", "2", "A001", "请重新登陆后操作"},
      {"", "3", "A001", "0002 工号未设置 汇总 权限."},
      {"CurrentStatus = 10, PayingCounterID = 99", "1", "A001",
       "A001 由手机请求账单中,请确认解锁后操作."},
      {"CurrentStatus = 10, PayingCounterID = 2", "1", "A001",
       "桌台 A001 正被 2号款台结帐,不能操作."},
  };
  Execute("UPDATE H_C_BillInfo SET CurrentStatus = 0, PayingCounterID = 0");
  const std::string before = Written();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    if (*c.state != '\0') {
      Execute(std::string("UPDATE H_C_BillInfo SET ") + c.state);
    }
    EXPECT_EQ(Ask("ZDYJ", c.desk, c.terminal),
              (Lines{"ZDYJ " + std::string(c.terminal), c.want}));
    Execute("UPDATE H_C_BillInfo SET CurrentStatus = 0, PayingCounterID = 0");
  }
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(Written(), before);
}

TEST_P(CheckoutCommandsTest, SummarizeTotalsBeforeTheQuerysOwnRight) {
  Start([](Connection& conn) {
    conn.Execute(
        "DELETE FROM H_S_Privilege WHERE OperateID = '0001' AND ModuleID = "
        "'0303'");
  });
  EXPECT_EQ(Ask("ZDYJ"), (Lines{"ZDYJ 1", "0001 工号未设置 查单 权限."}));
  EXPECT_TRUE(Bill().AsBool("IfBillChecked"));
}

TEST_P(CheckoutCommandsTest, CheckoutSettlesWithTheHandheldsPayments) {
  Start([](Connection& conn) {
    conn.Execute(
        "UPDATE H_S_Character SET Selected = ? WHERE Character_ID IN "
        "('SWx04', 'SWx06')",
        {true});
  });
  const std::string bill_id = Bill().AsText("Bill_ID");
  EXPECT_EQ(Pay("88.5", {{"WeiXin", "50"}, {"AliPay", "30"}, {"Cash", "8.5"}}),
            (Lines{"ZFJZ 1", "结账成功！"}));
  // Totalled first (with the pre-bill), then settled and the receipt.
  EXPECT_EQ(Calls(), (Lines{"CollectedBills " + bill_id + " A001",
                            "PrintCollectBills " + bill_id + " *_Pad",
                            "PayedBills 2 " + bill_id + " A001",
                            "PrintPayBills " + bill_id + " *_Pad"}));

  const Row bill = Bill();
  EXPECT_EQ(bill.AsInt("CurrentStatus"), 1);
  EXPECT_TRUE(bill.AsBool("IfBillChecked"));
  EXPECT_EQ(bill.AsInt("Lsh"), 1);  // the day's first settled bill
  EXPECT_EQ(bill.AsMoney("ActualPay"), Yuan("88.5"));
  EXPECT_EQ(bill.AsInt("PayBillComputer_ID"), 1);

  struct Payment {
    int mode;
    const char* name;
    const char* amount;
  };
  const Payment want[] = {
      {4, "pay_wx", "50"}, {9, "pay_ali", "30"}, {0, "pay_cash", "8.5"}};
  const auto rows = f_->Open().Query(
      "SELECT * FROM H_C_BillPayment WHERE Bill_ID = ? ORDER BY IndexID",
      {bill_id});
  ASSERT_EQ(rows.size(), 3u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(rows[i].AsInt("PayMode"), want[i].mode);
    EXPECT_EQ(rows[i].AsText("PayModeName"), want[i].name);
    EXPECT_EQ(rows[i].AsMoney("PayAmount"), Yuan(want[i].amount));
    EXPECT_EQ(rows[i].AsText("Waiter_ID"), "998");  // a handheld's payment
    EXPECT_EQ(rows[i].AsInt("IndexID"), static_cast<int>(i) + 1);
  }
  // The money received is split over the lines to the fen.
  Connection conn = f_->Open();
  EXPECT_EQ(
      backoffice::checkout::testing::SumLines(conn, bill_id, "Dish_ActualPay"),
      Yuan("88.5"));

  const platform::files::IniFile ini(OptFile("PayBill.ini"));
  EXPECT_EQ(ini.ReadSections(), (Lines{"PayInfo", "PayWay", "1", "2", "3"}));
  EXPECT_EQ(ini.ReadString("PayInfo", "Billid", ""), bill_id);
  EXPECT_EQ(ini.ReadString("PayInfo", "amt", ""), "88.5");
  EXPECT_EQ(ini.ReadString("PayInfo", "payamt", ""), "0");
  EXPECT_EQ(ini.ReadString("PayWay", "3", ""), "0");
  EXPECT_EQ(ini.ReadString("3", "name", ""), "pay_cash");
  EXPECT_EQ(ini.ReadString("3", "moneys", ""), "8.5");

  // The next bill of the day gets the next serial.
  OpenAndOrder("B001");
  ASSERT_EQ(Ask("ZDYJ", "B001")[0], "ZDYJ 1");
  const Money due = Bill("B001").AsMoney("ActualPay");
  const std::string due_text = platform::money::FormatMoney(due);
  EXPECT_EQ(Pay(due_text, {{"Cash", due_text}}, "B001"),
            (Lines{"ZFJZ 1", "结账成功！"}));
  EXPECT_EQ(Bill("B001").AsInt("Lsh"), 2);
}

TEST_P(CheckoutCommandsTest, CheckoutOfATotalledBillNeitherTotalsNorPrints) {
  Start([](Connection& conn) {
    conn.Execute(
        "UPDATE H_S_Character SET Selected = ? WHERE Character_ID = 'SWx04'",
        {true});
  });
  ASSERT_EQ(Ask("ZDYJ")[0], "ZDYJ 1");
  std::filesystem::remove(OptFile("Collect.ini"));
  EXPECT_EQ(Pay("88.5", {{"Cash", "88.5"}}), (Lines{"ZFJZ 1", "结账成功！"}));
  EXPECT_EQ(Calls().size(), 2u);
  EXPECT_EQ(Calls().back().rfind("PayedBills 2 ", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(OptFile("Collect.ini")));
}

TEST_P(CheckoutCommandsTest, CheckoutRefusesAndWritesNothing) {
  ASSERT_EQ(Ask("ZDYJ")[0], "ZDYJ 1");
  const std::string bill_id = Bill().AsText("Bill_ID");
  struct Case {
    const char* state;  // UPDATE of the bill first; empty: none
    const char* amount;
    std::vector<PaySpec> payments;
    std::string want;
  };
  const Case cases[] = {
      {"",
       "88.5",
       {{"WeiXin", "50"}, {"Cash", "30"}},
       "A001桌台结账失败,付款金额不符."},
      {"", "88.5", {{"Cash", "100"}}, "A001桌台结账失败,付款金额不符."},
      // The handheld saw another amount than is due now.
      {"",
       "80",
       {{"Cash", "80"}},
       "A001桌台结账失败,账单 " + bill_id +
           " 应收 88.50,与结账金额 80.00 不符,请核对后结账."},
      {"", "88.5", {{"cash", "88.5"}}, "A001结账失败,未定义的结账方式!"},
      {"CurrentStatus = 10, PayingCounterID = 2",
       "88.5",
       {{"Cash", "88.5"}},
       "A001账单提交失败,其他款台或设备正在结账本单据."},
  };
  Execute("UPDATE H_C_BillInfo SET CurrentStatus = 0, PayingCounterID = 0");
  const std::string before = Written();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    if (*c.state != '\0') {
      Execute(std::string("UPDATE H_C_BillInfo SET ") + c.state);
    }
    EXPECT_EQ(Pay(c.amount, c.payments), (Lines{"ZFJZ 1", c.want}));
    Execute("UPDATE H_C_BillInfo SET CurrentStatus = 0, PayingCounterID = 0");
    EXPECT_EQ(Written(), before);
  }

  // Settled once, a second checkout of the table finds no bill to settle.
  ASSERT_EQ(Pay("88.5", {{"Cash", "88.5"}}), (Lines{"ZFJZ 1", "结账成功！"}));
  const std::string settled = Written();
  EXPECT_EQ(Pay("88.5", {{"Cash", "88.5"}}),
            (Lines{"ZFJZ 1", "A001 未开台或被其他设备结账,请开台后操作."}));
  EXPECT_EQ(Written(), settled);
}

// A settlement is answered as booked without booking anything when it is a
// sending again: the same handset and key (its identity) and the same
// payments, whatever the table holds now. The same identity with other
// payments is refused with the line that names the settlement; anything
// else settles the open bill or is refused.
TEST_P(CheckoutCommandsTest, OnlyTheSameSettlementSentAgainIsAnsweredAsBooked) {
  struct Case {
    const char* why;
    const char* terminal;
    const char* key;
    bool new_bill;   // a new bill is opened on the table first
    bool restarted;  // the back-end started again: nobody is logged on
    const char* amount;
    const char* want;  // line 2, or a part of it; "%s": the first bill
    bool settles;      // the new bill is settled with the handset's key
  };
  const char* kKey = "1707";  // day 17, the handheld's number 7
  const char* kOther = "与本次请求内容不同,未执行.";
  const Case cases[] = {
      {"sent again", "1", kKey, false, false, "88.5", "结账成功！", false},
      {"sent again after a restart", "1", kKey, false, true, "88.5",
       "结账成功！", false},
      {"another handset, no bill open", "2", kKey, false, false, "88.5",
       "A001 未开台或被其他设备结账,请开台后操作.", false},
      {"other payments, no bill open", "1", kKey, false, false, "80",
       "的结账(账单 %s)", false},
      {"no key, no bill open", "1", "", false, false, "88.5",
       "A001 未开台或被其他设备结账,请开台后操作.", false},
      {"another handset, a new bill open", "2", kKey, true, false, "88.5",
       "结账成功！", true},
      // The next guests' bill of the same total is not paid by it.
      {"the same handset, a new bill open", "1", kKey, true, false, "88.5",
       "结账成功！", false},
      {"a new bill open, another amount", "1", kKey, true, false, "80", kOther,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Start();
    ASSERT_EQ(BackEndFixture::Text(f_->Login("2", "0001", "1234"))[1],
              "1 登录成功");
    const std::string first = Bill().AsText("Bill_ID");
    ASSERT_EQ(Send(CheckoutPayRequest("1", "A001", "88.5", {{"Cash", "88.5"}},
                                      kKey))[1],
              "结账成功！");
    // The payments carry the identity: the handset, the day, the number.
    const std::string mark =
        f_->Open()
            .QueryFirst("SELECT Ticket_amount1 FROM H_C_BillPayment")
            ->AsText("Ticket_amount1");
    ASSERT_EQ(mark.substr(0, 2), "1 ");
    ASSERT_EQ(mark.substr(8), "17 7");
    if (c.new_bill) OpenAndOrder("A001");
    const std::string bill = Bill().AsText("Bill_ID");
    ASSERT_EQ(bill != first, c.new_bill);
    const std::string before = Written();
    if (c.restarted) f_->ForgetLogins();

    std::string want = c.want;
    if (const std::size_t at = want.find("%s"); at != std::string::npos) {
      want.replace(at, 2, first);
    }
    const Lines answer = Send(CheckoutPayRequest(c.terminal, "A001", c.amount,
                                                 {{"Cash", c.amount}}, c.key));
    ASSERT_EQ(answer.size(), 2u);
    EXPECT_EQ(answer[0], "ZFJZ " + std::string(c.terminal));
    EXPECT_NE(answer[1].find(want), std::string::npos) << answer[1];
    const auto paid = f_->Open().Query(
        "SELECT Ticket_amount1 FROM H_C_BillPayment WHERE Bill_ID = ?", {bill});
    if (c.settles) {
      EXPECT_EQ(Bill().AsInt("CurrentStatus"), 1);
      ASSERT_EQ(paid.size(), 1u);
      EXPECT_EQ(paid[0].AsText("Ticket_amount1").substr(0, 2),
                std::string(c.terminal) + " ");
    } else if (c.new_bill) {
      EXPECT_EQ(Bill().AsInt("CurrentStatus"), 0);
      EXPECT_TRUE(paid.empty());
    } else {
      EXPECT_EQ(Written(), before);  // nothing booked again
    }
    EXPECT_EQ(f_->Open()
                  .QueryFirst("SELECT COUNT(*) AS n FROM H_C_BillPayment WHERE "
                              "Bill_ID = ?",
                              {first})
                  ->AsInt("n"),
              1);
  }
}

// The gateway answers a code it charged once as paid, also when it is sent
// again for the next guests of the table with the same amount: the payment
// settles the bill it paid, never a second one.
TEST_P(CheckoutCommandsTest, ACodePaymentSettlesOneBillOnly) {
  const std::string first = Bill().AsText("Bill_ID");
  ASSERT_EQ(Send(CheckoutPayRequest("1", "A001", "88.5",
                                    {{"AliPay", "88.5", "P1"}}, "1707"))[1],
            "结账成功！");
  OpenAndOrder("A001");
  const std::string next = Bill().AsText("Bill_ID");
  ASSERT_NE(next, first);
  const std::string before = Written();
  EXPECT_EQ(Send(CheckoutPayRequest("1", "A001", "88.5",
                                    {{"AliPay", "88.5", "P1"}}, "1708"))[1],
            "A001结账失败,付款 P1 已用于账单 " + first + ",请顾客重新付款.");
  EXPECT_EQ(Written(), before);
  EXPECT_EQ(Bill().AsInt("CurrentStatus"), 0);
  // One payment named twice in one settlement pays once.
  EXPECT_EQ(
      Send(CheckoutPayRequest(
          "1", "A001", "88.5",
          {{"AliPay", "44.25", "P2"}, {"AliPay", "44.25", "P2"}}, "1710"))[1],
      "A001结账失败,付款 P2 在本次结账中出现两次.");
  EXPECT_EQ(Written(), before);
  // Paid by a payment of its own, it settles.
  EXPECT_EQ(Send(CheckoutPayRequest(
                "1", "A001", "88.5",
                {{"Cash", "8.5", "P1"}, {"AliPay", "80", "P3"}}, "1709"))[1],
            "结账成功！");
  EXPECT_EQ(Bill().AsInt("CurrentStatus"), 1);
}

TEST_P(CheckoutCommandsTest, AnUndefinedPaymentKindLeavesTheBillUntotalled) {
  const std::string before = Written();
  EXPECT_EQ(Pay("88.5", {{"Cash", "8.5"}, {"UnionPay", "80"}}),
            (Lines{"ZFJZ 1", "A001结账失败,未定义的结账方式!"}));
  EXPECT_TRUE(Calls().empty());
  EXPECT_FALSE(std::filesystem::exists(OptFile("PayBill.ini")));
  EXPECT_EQ(Written(), before);
}

TEST_P(CheckoutCommandsTest, ReadsTheAmountAtTheGatewaysColumns) {
  // The amount in columns 17-23 and the paid amount right after it in 24-33.
  gate::GateRequest request("ZFJZ", "1");
  request.Add(gate::GateLineBuilder("ZFJZ", gate::LineKind::kHead)
                  .Set("desk", "A001")
                  .Set("amount", "88.5")
                  .Set("paid", "9999999999"));
  request.Add(gate::GateLineBuilder("ZFJZ", gate::LineKind::kPayment)
                  .Set("pay_kind", "Cash")
                  .Set("amount", "88.5"));
  EXPECT_EQ(Send(request), (Lines{"ZFJZ 1", "结账成功！"}));
  EXPECT_EQ(platform::files::IniFile(OptFile("PayBill.ini"))
                .ReadString("PayInfo", "amt", ""),
            "88.5");

  // Only [PayInfo] without payment lines, and an amount that is no number.
  OpenAndOrder("B001");
  gate::GateRequest empty("ZFJZ", "1");
  empty.Add(gate::GateLineBuilder("ZFJZ", gate::LineKind::kHead)
                .Set("desk", "B001")
                .Set("amount", "abc"));
  const Lines answer = Send(empty);
  EXPECT_EQ(answer[1].rfind("B001桌台结账失败,", 0), 0u) << answer[1];
  const platform::files::IniFile ini(OptFile("PayBill.ini"));
  EXPECT_EQ(ini.ReadSections(), (Lines{"PayInfo"}));
  EXPECT_EQ(ini.ReadString("PayInfo", "amt", ""), "0");
}

TEST_P(CheckoutCommandsTest, PrintCheckoutBillTotalsWhenNeededAndPrints) {
  const std::string bill_id = Bill().AsText("Bill_ID");
  EXPECT_EQ(Ask("DJZD"), (Lines{"DJZD 1", "打结账单成功！"}));
  EXPECT_EQ(Calls(), (Lines{"CollectedBills " + bill_id + " A001",
                            "PrintCollectBills " + bill_id + " *_Pad"}));
  EXPECT_TRUE(Bill().AsBool("IfBillChecked"));

  // Totalled and held by a counter: printed again without a total.
  Execute("UPDATE H_C_BillInfo SET CurrentStatus = 10, PayingCounterID = 2");
  f_->libraries().print_answer = {false, "结帐单打印暂不可用."};
  EXPECT_EQ(Ask("DJZD"),
            (Lines{"DJZD 1", "打结账单错误,结帐单打印暂不可用.！"}));
  EXPECT_EQ(Calls().size(), 3u);
  EXPECT_EQ(Ask("DJZD", "A002"),
            (Lines{"DJZD 1", "A002 未开台,请开台后操作."}));
}

// A ticket that did not print leaves the total and the settlement as they
// are; the answer (and the run list) says which ticket and why.
TEST_P(CheckoutCommandsTest, TicketsThatDidNotPrintAreToldInTheAnswer) {
  Start([](Connection& conn) {
    conn.Execute(
        "UPDATE H_S_Character SET Selected = ? WHERE Character_ID IN "
        "('SWx04', 'SWx06')",
        {true});
  });
  OpenAndOrder("A002");
  OpenAndOrder("A003");
  struct Case {
    const char* desk;
    LibraryAnswer pre_bill;
    LibraryAnswer receipt;
    const char* want;  // line 2 of the ZFJZ answer
  };
  const Case cases[] = {
      {"A001",
       {false, "pxqt 打印机未连接."},
       {true, "pxqt 打印机未连接."},
       "结账成功！结账单未打印,pxqt 打印机未连接.存档单未打印,pxqt "
       "打印机未连接."},
      // No copies for the table: nothing printed, and said so.
      {"A002",
       {true, ""},
       {true, "A002 存档单打印份数为零."},
       "结账成功！存档单未打印,A002 存档单打印份数为零."},
      // Printed, only without its QR code.
      {"A003",
       {true, "打印二维码错误,无应答."},
       {false, ""},
       "结账成功！结账单已打印,打印二维码错误,无应答.存档单未打印,原因不明."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desk);
    f_->libraries().print_answer = c.pre_bill;
    f_->libraries().receipt_answer = c.receipt;
    const Money due = Yuan("88.5");
    EXPECT_EQ(Pay("88.5", {{"Cash", "88.5"}}, c.desk),
              (Lines{"ZFJZ 1", c.want}));
    EXPECT_EQ(Bill(c.desk).AsInt("CurrentStatus"), 1);  // settled all the same
    EXPECT_EQ(Bill(c.desk).AsMoney("ActualPay"), due);
    ASSERT_FALSE(f_->run_list().rows().empty());
    const RunRow& logged = f_->run_list().rows().back();
    EXPECT_EQ(logged.source, "1");
    EXPECT_EQ(logged.text,
              std::string(c.desk) + " " +
                  std::string(c.want).substr(std::string("结账成功！").size()));
  }

  // DJZD: a pre-bill without its pay code is printed, and says so.
  OpenAndOrder("B001");
  f_->libraries().print_answer = {true, "打印二维码错误,无应答."};
  EXPECT_EQ(Ask("DJZD", "B001"),
            (Lines{"DJZD 1", "打结账单成功！打印二维码错误,无应答."}));
  f_->libraries().print_answer = {false, "pxqt 打印机未连接."};
  EXPECT_EQ(Ask("DJZD", "B001"),
            (Lines{"DJZD 1", "打结账单错误,pxqt 打印机未连接.！"}));
  EXPECT_EQ(f_->run_list().rows().back().text,
            "B001 结账单未打印,pxqt 打印机未连接.");
}

TEST_P(CheckoutCommandsTest, AFailedTotalIsAnswered) {
  // The summary library refuses lines without a quantity.
  Execute("UPDATE H_C_BillDetail SET Dish_Amount = 0");
  const Lines answer = Ask("ZDYJ");
  ASSERT_EQ(answer.size(), 2u);
  EXPECT_EQ(answer[1].rfind("A001汇总失败,", 0), 0u) << answer[1];
  EXPECT_FALSE(Bill().AsBool("IfBillChecked"));
}

INSTANTIATE_TEST_SUITE_P(
    Backends, CheckoutCommandsTest,
    ::testing::Values(Backend::kSqlite, Backend::kPostgresql),
    [](const auto& info) {
      return std::string(backoffice::common::testing::BackendName(info.param));
    });

}  // namespace
}  // namespace backend
