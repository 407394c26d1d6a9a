// The settlement's dish split on bills as the summary library collected
// them: it leaves every line with the money the collection gave it.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "backoffice/checkout/checkout_test_bills.h"
#include "backoffice/checkout/payed_bills.h"
#include "backoffice/common/data/demo_database.h"
#include "backoffice/summary/collect_test_bills.h"
#include "backoffice/summary/collected_bills.h"

namespace backoffice::checkout {
namespace {

using platform::db::Backend;
namespace collect = summary::testing;

// Every leftover bill is inserted under this one bill number, so each round reuses the same rows.
constexpr const char* kBill = "24010100001";

class CollectedThenSettledTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    db_ = common::testing::DemoDatabase::Make(GetParam());
    // Make returns nothing for a backend it cannot open, and the whole test is skipped rather than
    // failed.
    if (!db_) GTEST_SKIP() << "QV_TEST_PG is not set";
    conn_.emplace(db_->Open());
  }

  std::unique_ptr<common::testing::DemoDatabase> db_;
  std::optional<platform::db::Connection> conn_;
};

TEST_P(CollectedThenSettledTest, TheSplitKeepsTheLinesOfTheCollection) {
  for (const collect::LeftoverBill& bill : collect::LeftoverBills()) {
    SCOPED_TRACE(bill.why);
    // Clears the payments the previous round's settlement left under the same bill number.
    conn_->Execute("DELETE FROM H_C_BillPayment");
    collect::InsertLeftoverBill(*conn_, db_->dir(), kBill, bill);
    summary::HeadlessCollectCall collect_call;
    collect_call.BillID = kBill;
    collect_call.TableID = "A001";
    collect_call.ConnStr = db_->connection_string();
    collect_call.AppDir = db_->dir();
    collect_call.LocalComputer = "POS1";
    const summary::CollectOutcome collected =
        summary::CollectHeadless(collect_call);
    ASSERT_TRUE(collected.ok) << collected.Msg;
    // The header as the collection left it; the settlement must leave its money columns unchanged.
    const platform::db::Row before = *conn_->QueryFirst(
        "SELECT * FROM H_C_BillInfo WHERE Bill_ID = ?", {kBill});

    // One cash payment of exactly the collected actual pay, so what is paid matches what the
    // collection made due.
    testing::WritePayBillIni(db_->dir(), kBill, bill.actual_pay,
                             {{"0", "现金", bill.actual_pay}});
    HeadlessCall call;
    call.Mode = 2;
    call.BillID = kBill;
    call.TableID = "A001";
    call.ConnStr = db_->connection_string();
    call.AppDir = db_->dir();
    call.LocalComputer = "POS1";
    const SettleOutcome settled = SettleHeadless(call);
    ASSERT_TRUE(settled.ok) << settled.Msg;

    // Per line, the split has to reproduce the money the collection gave, both actual pay and
    // discount.
    EXPECT_EQ(collect::LineMoney(*conn_, kBill, "Dish_ActualPay"),
              bill.line_actual_pay);
    EXPECT_EQ(collect::LineMoney(*conn_, kBill, "Dish_DiscountMoney"),
              bill.line_discount);
    const platform::db::Row after = *conn_->QueryFirst(
        "SELECT * FROM H_C_BillInfo WHERE Bill_ID = ?", {kBill});
    EXPECT_EQ(after.AsInt("CurrentStatus"), 1);
    // ActualPay, DisCount and dishdstMoney are compared in raw 1/10000 units before and after
    // settlement.
    for (const char* column : {"ActualPay", "DisCount", "dishdstMoney"}) {
      EXPECT_EQ(after.AsMoney(column).units(), before.AsMoney(column).units())
          << column;
    }
    // The settled lines must still add up to the header's totals.
    EXPECT_EQ(testing::SumLines(*conn_, kBill, "Dish_ActualPay").units(),
              after.AsMoney("ActualPay").units());
    EXPECT_EQ(testing::SumLines(*conn_, kBill, "Dish_DiscountMoney").units(),
              after.AsMoney("DisCount").units());
  }
}

// Runs the whole suite once per backend, named after the backend.
INSTANTIATE_TEST_SUITE_P(Backends, CollectedThenSettledTest,
                         ::testing::Values(Backend::kSqlite,
                                           Backend::kPostgresql),
                         [](const auto& info) {
                           return common::testing::BackendName(info.param);
                         });

}  // namespace
}  // namespace backoffice::checkout
