/*
 * Checks SettleBill on SQLite and, when QV_TEST_PG is set, on PostgreSQL. Each test starts from a
 * demo database holding one bill that counter 1 has loaded and locked, with 134.25 due. A Counter
 * builds the context the dialog would supply, and DialogBill supplies the dialog's totals.
 * Successful settlements are checked row by row in the payment, card, ticket and header tables.
 * Refusals are checked against a snapshot of the settlement tables taken before the call, which
 * must come out unchanged.
 */
#include "backoffice/checkout/settlement.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "backoffice/checkout/checkout_test_bills.h"
#include "backoffice/common/data/demo_database.h"

namespace backoffice::checkout {
namespace {

using platform::db::Backend;
using platform::money::Money;

constexpr const char* kBill = "24060100001";
constexpr const char* kGuid = "{00000000-0000-0000-0000-000000000001}";

// Money counts in 1/10000, so Units(1342500) is 134.25.
Money Units(std::int64_t units) { return Money::FromUnits(units); }

PaymentGridRow Pay(int mode, const char* name, Money amount) {
  PaymentGridRow row;
  row.PayMode = mode;
  row.PayModeName = name;
  row.PayAmount = amount;
  return row;
}

// The dialog of one counter: its connection, clock, switches and settings.
struct Counter {
  // The members are declared in the order conn, clock, flags, context, so each initializer reads
  // only members already built; the context holds references to the first three.
  explicit Counter(const common::testing::DemoDatabase& db)
      : conn(db.Open()),
        clock(common::ServerClock::Read(conn)),
        flags(common::LoadSystemFlags(conn)),
        context(conn, clock, flags) {
    context.pay_ways = LoadPayWays(conn);
    context.CashierID = "0001";
    context.CashierName = "张三";
    // Counter 1 matches the PayingCounterID the inserted bills carry, so the claim sees the bill
    // as held by this counter.
    context.CounterID = 1;
    context.ShopBranchID = "01";
  }
  platform::db::Connection conn;
  common::ServerClock clock;
  common::SystemFlags flags;
  SettlementContext context;
};

class SettleBillTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    db_ = common::testing::DemoDatabase::Make(GetParam());
    if (!db_) GTEST_SKIP() << "QV_TEST_PG is not set";
    counter_ = std::make_unique<Counter>(*db_);
    // The bill as the dialog loaded and locked it: 134.25 due.
    testing::TestBill bill = testing::PlainBill(kBill, 10);
    // Status 10 held by counter 1 is the state the bill must still be in when the settlement
    // claims it.
    bill.CurrentStatus = 10;
    bill.PayingCounterID = 1;
    testing::InsertBill(conn(), bill);
  }

  platform::db::Connection& conn() { return counter_->conn; }
  SettlementContext& context() { return counter_->context; }

  // Due, turnover, dish money and meal money are all 134.25, with no discount or service, so
  // Cash() pays exactly the receivable.
  static CheckoutBill DialogBill(std::vector<PaymentGridRow> payments) {
    CheckoutBill bill;
    bill.FBillID = kBill;
    bill.FBillGuid = kGuid;
    bill.edtTable = "A001";
    bill.dstPay = std::move(payments);
    bill.totals.FDueAmount = Units(1342500);
    bill.totals.FBusinessMoney = Units(1342500);
    bill.totals.FOddDishMoney = Units(1342500);
    bill.totals.FTotalMealMoney = Units(1342500);
    return bill;
  }

  static std::vector<PaymentGridRow> Cash() {
    return {Pay(0, "现金", Units(1342500))};
  }

  std::string Tables() {
    return testing::TablesText(conn(), testing::SettlementTables());
  }

  std::unique_ptr<common::testing::DemoDatabase> db_;
  std::unique_ptr<Counter> counter_;
};

// 10.00 reader debit + 30.00 card + 40.00 guest credit + 50.00 tickets + 4.25 cash = 134.25.
TEST_P(SettleBillTest, SettlesWithReaderDebitCardGuestCreditTicketsAndCash) {
  PaymentGridRow reader = Pay(3, "储值卡", Units(100000));
  reader.PayModeParam = 2;  // debited by the card reader, already stored
  reader.YF = 1;
  PaymentGridRow card = Pay(3, "储值卡", Units(300000));
  card.Param1 = "800001";
  card.PayModeparamName = "赵会员";
  // After the 30.00 payment, this 500.00 balance is expected to end at 470.00.
  card.MoneyParam1 = Units(5000000);  // the balance seen: 500.00
  PaymentGridRow credit = Pay(5, "挂账", Units(400000));
  credit.Param1 = "900001";
  PaymentGridRow tickets = Pay(6, "餐券", Units(500000));
  PaymentGridRow cash = Pay(0, "现金", Units(42500));
  cash.Param1 = "not kept for cash";
  CheckoutBill bill = DialogBill({reader, card, credit, tickets, cash});
  // The ticket with Nums 0 is expected to leave no H_C_PaymentTicket row.
  bill.dstMealTicket = {{1, "50元餐券", Units(500000), 1},
                        {2, "100元餐券", Units(1000000), 0}};
  bill.edtInvoiceMoney = "88.5";
  std::string printed;
  // The callback appends its failure text, so it should appear after the success message.
  context().print = [&printed](const std::string& bill_id, std::string& msg) {
    printed = bill_id;
    msg += "pxqt 打印机未连接.";
  };

  const SettleBillResult result = SettleBill(bill, context(), 1);
  ASSERT_TRUE(result.ok) << result.Msg;
  EXPECT_EQ(result.Msg, "A001 结账完成! pxqt 打印机未连接.");
  EXPECT_EQ(printed, kBill);
  EXPECT_EQ(result.Lsh, 1);

  const platform::db::Rows payments = conn().Query(
      "SELECT * FROM H_C_BillPayment WHERE Bill_ID = ? ORDER BY IndexID",
      {kBill});
  ASSERT_EQ(payments.size(), 4u) << "the reader's debit is stored already";
  // Grid positions start at 1 and include the reader row, so the card gets 2, credit 3, tickets 4
  // and cash 5, even though the reader row is not stored again.
  EXPECT_EQ(payments[0].AsInt("IndexID"), 2);  // positions count the reader
  EXPECT_EQ(payments[0].AsText("Param1"), "800001");
  EXPECT_EQ(payments[0].AsText("PayModeparamName"), "赵会员");
  EXPECT_EQ(payments[0].AsMoney("MoneyParam1"), Units(5000000));
  EXPECT_EQ(payments[1].AsText("Param1"), "900001");
  EXPECT_EQ(payments[3].AsInt("IndexID"), 5);
  // For cash, the grid's Param1 is not stored.
  EXPECT_EQ(payments[3].AsText("Param1"), "");
  for (const platform::db::Row& row : payments) {
    EXPECT_EQ(row.AsText("Waiter_ID"), "0001");
    EXPECT_EQ(row.AsInt("CounterComputer_ID"), 1);
  }

  EXPECT_EQ(conn()
                .QueryFirst("SELECT SaveCardMoney FROM H_B_Card WHERE "
                            "Card_ID = '800001'")
                ->AsMoney("SaveCardMoney"),
            Units(4700000));
  // The guest's unpaid credit is expected to be 160.00 after the 40.00 charged.
  EXPECT_EQ(conn()
                .QueryFirst("SELECT OnCreditNotPayMoney FROM H_B_Card WHERE "
                            "Card_ID = '900001'")
                ->AsMoney("OnCreditNotPayMoney"),
            Units(1600000));
  const platform::db::Rows stored_tickets = conn().Query(
      "SELECT * FROM H_C_PaymentTicket WHERE Bill_ID = ?", {kBill});
  ASSERT_EQ(stored_tickets.size(), 1u);
  EXPECT_EQ(stored_tickets[0].AsInt("Ticket_ID"), 1);
  EXPECT_EQ(stored_tickets[0].AsInt("Amount"), 1);
  EXPECT_EQ(stored_tickets[0].AsMoney("Total"), Units(500000));
  EXPECT_EQ(stored_tickets[0].AsInt("IndexID"), 1);

  // The meal tickets are no turnover: off the bill's ActualPay and lines.
  const platform::db::Row header = *conn().QueryFirst(
      "SELECT * FROM H_C_BillInfo WHERE Bill_ID = ?", {kBill});
  EXPECT_EQ(header.AsInt("CurrentStatus"), 1);
  EXPECT_EQ(header.AsInt("Lsh"), 1);
  EXPECT_EQ(header.AsText("Bill_Guidcode"), result.new_guid);
  EXPECT_NE(result.new_guid, kGuid);
  // 134.25 less the 50.00 of meal tickets is 84.25.
  EXPECT_EQ(header.AsMoney("ActualPay"), Units(842500));
  EXPECT_EQ(header.AsMoney("LastCollectMoney"), Units(842500));
  // The invoice text "88.5" is stored as 88.50.
  EXPECT_EQ(header.AsMoney("InvoiceMoney"), Units(885000));
  EXPECT_EQ(header.AsText("Casher_Name"), "张三");
  EXPECT_EQ(header.AsInt("PayBillComputer_ID"), 1);
  EXPECT_EQ(testing::SumLines(conn(), kBill, "Dish_ActualPay"), Units(842500));
  EXPECT_EQ(bill.totals.FDueAmount, Units(1342500))
      << "the dialog's totals stay as they were";
}

TEST_P(SettleBillTest, PaymentsMustBeExactlyTheReceivable) {
  const std::string before = Tables();
  // One raw unit, 0.0001, either way is enough to refuse.
  for (const std::int64_t off : {-1, 1}) {
    SCOPED_TRACE(off);
    CheckoutBill bill = DialogBill({Pay(0, "现金", Units(1342500 + off))});
    const SettleBillResult result = SettleBill(bill, context(), 0);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.Msg, "付款金额不符.");
    EXPECT_EQ(Tables(), before);
  }
}

TEST_P(SettleBillTest, ARateBelowTheOperatorsLimitNeedsAnotherUser) {
  struct Case {
    const char* why;
    const char* rate;
    bool whole_bill;
    bool checked;
    bool answer;
    int want_kind;  // 0: nobody is asked
    const char* want_code;
    const char* want_rate_text;
    bool want_ok;
  };
  // With LowDstRate 90 and LowAllBillDstRate 80, a line rate of 89 is asked as kind 2 "ZK" and a
  // whole-bill rate of 79 as kind 3 "QDZK". A rate at the limit, unparsable, above 100 or empty is
  // not asked; the last three come back as "100". A totalled bill is never asked.
  const Case cases[] = {
      {"one point below the line limit, refused", "89", false, false, false, 2,
       "ZK", "89", false},
      {"the limit itself", "90", false, false, false, 0, "", "90", true},
      {"below the whole-bill limit, granted", "79", true, false, true, 3,
       "QDZK", "79", true},
      {"no number", "abc", false, false, false, 0, "", "100", true},
      {"above 100", "150", false, false, false, 0, "", "100", true},
      {"empty", "", false, false, false, 0, "", "100", true},
      {"a totalled bill is never asked", "50", false, true, false, 0, "", "50",
       true},
  };
  context().LowDstRate = 90;
  context().LowAllBillDstRate = 80;
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Each case gets its own bill, so a case that settles does not leave the next one facing a
    // settled bill.
    const std::string bill_id = "2406010100" + std::to_string(++number);
    testing::TestBill stored = testing::PlainBill(bill_id, 10);
    stored.CurrentStatus = 10;
    stored.PayingCounterID = 1;
    testing::InsertBill(conn(), stored);
    CheckoutBill bill = DialogBill(Cash());
    bill.FBillID = bill_id;
    bill.edtDiscountRate = c.rate;
    bill.ckbxDisCount = c.whole_bill;
    bill.FBillChecked = c.checked;
    std::vector<DiscountAuthRequest> asked;
    context().authorise = [&](const DiscountAuthRequest& request) {
      asked.push_back(request);
      return c.answer;
    };
    const SettleBillResult result = SettleBill(bill, context(), 0);
    EXPECT_EQ(result.ok, c.want_ok) << result.Msg;
    EXPECT_EQ(bill.edtDiscountRate, c.want_rate_text);
    if (c.want_kind == 0) {
      EXPECT_TRUE(asked.empty());
      continue;
    }
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].operation_kind, c.want_kind);
    EXPECT_EQ(asked[0].code, c.want_code);
    EXPECT_EQ(asked[0].bill_id, bill_id);
    // std::stoi is only reached for cases where someone was asked, so "abc" and "" are never
    // parsed here.
    EXPECT_EQ(asked[0].rate, Money::FromYuan(std::stoi(c.rate)));
    if (!c.want_ok) {
      EXPECT_EQ(result.Msg, "");
      // A refusal leaves Msg empty and asks the dialog to focus the rate field.
      EXPECT_TRUE(result.focus_discount_rate);
    }
  }
}

TEST_P(SettleBillTest, ABillChangedSinceItWasLoadedIsRefused) {
  struct Case {
    const char* why;
    const char* change;
  };
  const Case cases[] = {
      {"re-totalled: a new GUID",
       "UPDATE H_C_BillInfo SET Bill_Guidcode = '{new}'"},
      {"settled by another counter",
       "UPDATE H_C_BillInfo SET CurrentStatus = 1"},
      {"taken over by another counter",
       "UPDATE H_C_BillInfo SET PayingCounterID = 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Restores the state the dialog loaded, undoing the previous case's change.
    conn().Execute(
        "UPDATE H_C_BillInfo SET Bill_Guidcode = ?, CurrentStatus = 10, "
        "PayingCounterID = 1",
        {kGuid});
    // The change has no WHERE; the database holds only kBill here.
    conn().Execute(c.change);
    const std::string before = Tables();
    CheckoutBill bill = DialogBill(Cash());
    const SettleBillResult result = SettleBill(bill, context(), 0);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.Msg, "数据已被更改,请重新进入结账.");
    EXPECT_EQ(Tables(), before);
  }
}

TEST_P(SettleBillTest, CardsPayUpToTheirBalanceAndLimit) {
  struct Case {
    const char* why;
    const char* setup;
    int mode;
    const char* card;
    bool ok;
    const char* want;
  };
  // The payment is 134.25. A balance of 134.25 pays it and 134.24 does not. Against a 1000 limit,
  // 865.75 already owed plus 134.25 reaches exactly 1000.00 and passes, while 865.76 fails. A
  // limit of 0 means no limit.
  const Case cases[] = {
      {"a balance equal to the payment",
       "UPDATE H_B_Card SET SaveCardMoney = 134.25 WHERE Card_ID = '800001'", 3,
       "800001", true, ""},
      {"one fen short",
       "UPDATE H_B_Card SET SaveCardMoney = 134.24 WHERE Card_ID = '800001'", 3,
       "800001", false, "卡 800001 储值金额不足."},
      {"no such card", "", 3, "899999", false, "卡 899999 储值金额不足."},
      {"credit up to the limit exactly",
       "UPDATE H_B_Card SET OnCreditNotPayMoney = 865.75 WHERE "
       "Card_ID = '900001'",
       5, "900001", true, ""},
      {"one fen over the limit",
       "UPDATE H_B_Card SET OnCreditNotPayMoney = 865.76 WHERE "
       "Card_ID = '900001'",
       5, "900001", false, "客户 900001 签单额超限."},
      {"no limit at all",
       "UPDATE H_B_Card SET OnCreditMaxMoney = 0, OnCreditNotPayMoney = 99999 "
       "WHERE Card_ID = '900001'",
       5, "900001", true, ""},
      {"not a guest-credit card", "", 5, "800001", false,
       "客户 800001 不允许签单."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // A case that succeeded settled the bill, so it is reopened, its payments cleared and both
    // cards reset before the next case.
    conn().Execute(
        "UPDATE H_C_BillInfo SET Bill_Guidcode = ?, CurrentStatus = 10, "
        "PayingCounterID = 1",
        {kGuid});
    conn().Execute("DELETE FROM H_C_BillPayment");
    conn().Execute(
        "UPDATE H_B_Card SET SaveCardMoney = 500, OnCreditMaxMoney = 1000, "
        "OnCreditNotPayMoney = 120 WHERE Card_ID IN ('800001', '900001')");
    // An empty setup leaves the reset balances as they are.
    if (*c.setup != '\0') conn().Execute(c.setup);
    const std::string before = Tables();
    PaymentGridRow row = Pay(c.mode, "卡", Units(1342500));
    row.Param1 = c.card;
    CheckoutBill bill = DialogBill({row});
    const SettleBillResult result = SettleBill(bill, context(), 0);
    EXPECT_EQ(result.ok, c.ok) << result.Msg;
    if (!c.ok) {
      EXPECT_EQ(result.Msg, c.want);
      EXPECT_EQ(Tables(), before);
      continue;
    }
    if (c.mode == 3) {
      EXPECT_EQ(conn()
                    .QueryFirst("SELECT SaveCardMoney FROM H_B_Card WHERE "
                                "Card_ID = '800001'")
                    ->AsMoney("SaveCardMoney"),
                Money());
      // The grid row gets the 134.25 balance found before the payment, and 0 after it.
      EXPECT_EQ(bill.dstPay[0].MoneyParam1, Units(1342500))
          << "the grid row gets the balance found";
      EXPECT_EQ(bill.dstPay[0].MoneyParam2, Money());
    }
  }
}

TEST_P(SettleBillTest, MemberPlatformRowsAreLeftToTheirOwnSteps) {
  const std::string before = Tables();
  // The context has no MemberPlatformLink, so a mode 12 row is refused before anything is written.
  CheckoutBill bill = DialogBill({Pay(12, "会员平台", Units(1342500))});
  const SettleBillResult result = SettleBill(bill, context(), 0);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.Msg, "会员平台付款暂不能在此结账.");
  EXPECT_EQ(Tables(), before);
}

TEST_P(SettleBillTest, TwoCountersSettlingOneBillAtOnceSettleItOnce) {
  // Several rounds give the race more than one chance to interleave.
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    const std::string bill_id = "2406010200" + std::to_string(round);
    testing::TestBill stored = testing::PlainBill(bill_id, 10);
    stored.CurrentStatus = 10;
    stored.PayingCounterID = 1;
    testing::InsertBill(conn(), stored);
    std::latch start(2);
    std::vector<SettleBillResult> results(2);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
      threads.emplace_back([&, i] {
        // Each thread has its own connection, and both counters use CounterID 1, so both pass the
        // holding check and only the claim on Bill_Guidcode tells them apart.
        Counter counter(*db_);
        CheckoutBill bill = DialogBill(Cash());
        bill.FBillID = bill_id;
        // The latch releases both threads together, so their settlements overlap.
        start.arrive_and_wait();
        results[i] = SettleBill(bill, counter.context, 0);
      });
    }
    for (std::thread& thread : threads) thread.join();
    // Exactly one settles; the other gets the changed-data message.
    EXPECT_NE(results[0].ok, results[1].ok)
        << results[0].Msg << " / " << results[1].Msg;
    for (const SettleBillResult& result : results) {
      if (!result.ok) {
        EXPECT_EQ(result.Msg, "数据已被更改,请重新进入结账.");
      }
    }
    // A single payment row shows that the loser wrote nothing.
    EXPECT_EQ(testing::CountRows(conn(), "H_C_BillPayment", "Bill_ID", bill_id),
              1);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, SettleBillTest,
                         ::testing::Values(Backend::kSqlite,
                                           Backend::kPostgresql),
                         [](const auto& info) {
                           // Test names carry the backend, so a failure shows which database it
                           // came from.
                           return common::testing::BackendName(info.param);
                         });

}  // namespace
}  // namespace backoffice::checkout
