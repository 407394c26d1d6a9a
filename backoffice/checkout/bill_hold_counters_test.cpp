// Two counters opening one bill on the real PostgreSQL server.
#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <optional>
#include <thread>

#include "backoffice/checkout/checkout_companions_fake.h"
#include "backoffice/checkout/checkout_test_bills.h"
#include "backoffice/checkout/pay_bill_form.h"
#include "backoffice/common/data/demo_database.h"
#include "platform/prompt/prompts_fake.h"

namespace backoffice::checkout {
namespace {

// One counter computer with its own connection and people.
struct Counter {
  // Each counter opens its own connection, so the two hold attempts race as separate database
  // sessions. Both use the same cashier, and only the computer name tells them apart.
  Counter(const common::testing::DemoDatabase& db, const char* computer)
      : conn(db.Open()) {
    settings.AppDir = db.dir();
    settings.CashierID = "9999";
    settings.CashierName = "店长";
    settings.LocalComputer = computer;
  }

  void Open() {
    // Each Open builds a new form and replaces the one from any earlier Open. No query or print
    // service is given.
    form = std::make_unique<TFrm_PayBill>(
        CheckoutServices{.settings = settings,
                         .conn = conn,
                         .prompts = prompts,
                         .companions = companions,
                         .query = nullptr,
                         .print = nullptr});
    form->CreateForBill("B1", 2);
  }

  common::ModuleSettings settings;
  platform::db::Connection conn;
  platform::prompt::FakePrompts prompts;  // questions answer No
  testing::ScriptedCompanions companions;
  // Empty until Open is called. The assertions below read it after the threads join.
  std::unique_ptr<TFrm_PayBill> form;
};

// The expected hold state is CurrentStatus 10, with PayingCounterID set to 1 when POS1 wins and 2
// when POS2 wins. Closing the holder's form returns the status to 0.
TEST(TwoCountersTest, OneHoldsTheBillAndTheOtherIsAsked) {
  const auto db =
      common::testing::DemoDatabase::Make(platform::db::Backend::kPostgresql);
  // Make gives no database when the PostgreSQL server is not configured, and the race needs a real
  // server.
  if (!db) GTEST_SKIP() << "QV_TEST_PG is not set";
  {
    // This connection is closed at the end of the block, so the bill is stored before either
    // counter connects.
    platform::db::Connection conn = db->Open();
    testing::TestBill bill;
    bill.Bill_ID = "B1";
    bill.Table_ID = "A001";
    bill.IfBillChecked = false;
    bill.lines = {testing::TestLine{}};
    testing::InsertBill(conn, bill);
  }
  Counter first(*db, "POS1");
  Counter second(*db, "POS2");
  // Both open the bill at the same moment.
  std::latch start(2);
  // arrive_and_wait lets neither thread pass until both have arrived, so both Open calls start
  // together.
  const auto open = [&start](Counter& counter) {
    start.arrive_and_wait();
    counter.Open();
  };
  std::thread one(open, std::ref(first));
  std::thread two(open, std::ref(second));
  one.join();
  two.join();

  // Exactly one of the two forms may hold the bill. Both holding, or neither, fails here.
  ASSERT_NE(first.form->FBillLocked(), second.form->FBillLocked());
  Counter& holder = first.form->FBillLocked() ? first : second;
  Counter& other = first.form->FBillLocked() ? second : first;
  // This counter number is what PayingCounterID must show and what the message quotes.
  const int holder_id = &holder == &first ? 1 : 2;
  platform::db::Connection check = db->Open();
  const auto held = check.QueryFirst(
      "SELECT CurrentStatus, PayingCounterID FROM H_C_BillInfo "
      "WHERE Bill_ID = 'B1'");
  EXPECT_EQ(held->AsInt(0), 10);
  EXPECT_EQ(held->AsInt(1), holder_id);
  // The one too late saw the hold (or lost the conditional update to it).
  ASSERT_FALSE(other.prompts.shown().empty());
  // Which text the late counter sees depends on timing. It either read the hold already in place,
  // or it passed that check and then lost the conditional update.
  const std::string asked =
      "A001 正被 " + std::to_string(holder_id) + "号款台 结帐,不能操作.";
  const std::string& seen = other.prompts.shown().back().text;
  EXPECT_TRUE(seen == asked || seen == "台号未开单或者单据已被其他款台更改.")
      << seen;

  // Opening it again now asks the question and, answered No, leaves the
  // hold where it is.
  other.form->FormClose();
  // The first form is closed before the counter opens again, so the prompts recorded now come from
  // the fresh form.
  other.Open();
  EXPECT_FALSE(other.form->FBillLocked());
  ASSERT_FALSE(other.prompts.shown().empty());
  EXPECT_EQ(other.prompts.shown().back().kind,
            platform::prompt::FakePrompts::Kind::kAsk);
  EXPECT_EQ(other.prompts.shown().back().text, asked);
  // Answering No must not move the hold to the asking counter.
  EXPECT_EQ(check
                .QueryFirst("SELECT PayingCounterID FROM H_C_BillInfo "
                            "WHERE Bill_ID = 'B1'")
                ->AsInt(0),
            holder_id);
  // Closing the holder's form releases the bill, and CurrentStatus returns to 0.
  holder.form->FormClose();
  EXPECT_EQ(check
                .QueryFirst("SELECT CurrentStatus FROM H_C_BillInfo "
                            "WHERE Bill_ID = 'B1'")
                ->AsInt(0),
            0);
}

}  // namespace
}  // namespace backoffice::checkout
