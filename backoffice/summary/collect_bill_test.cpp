/*
 * Runs CollectBill against a demo database, once on SQLite and once on PostgreSQL. Each test
 * inserts one bill with its lines under kBill, fills the form's input and checks the outcome text,
 * the form action and header columns. The refusal cases also check that nothing was written. A
 * fake prompt set records every consent question, so the tests can count how often another user
 * was asked.
 */
#include "backoffice/summary/collect_bill.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "backoffice/common/data/demo_database.h"
#include "backoffice/common/data/system_params.h"
#include "backoffice/summary/collect_test_bills.h"
#include "platform/money/money_text.h"
#include "platform/prompt/prompts_fake.h"

namespace backoffice::summary {
namespace {

using platform::db::Backend;
using testing::TestBill;
using testing::TestLine;

constexpr const char* kBill = "24010100001";

class CollectBillTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    // Make gives no database when the backend cannot be used. The test is then skipped, not
    // failed.
    db_ = common::testing::DemoDatabase::Make(GetParam());
    if (!db_) GTEST_SKIP() << "QV_TEST_PG is not set";
    // A separate connection is used to insert rows and read them back, apart from the data
    // module's own connection.
    conn_.emplace(db_->Open());
    common::ModuleSettings settings;
    settings.AppDir = db_->dir();
    settings.ConnectionString = db_->connection_string();
    dm_ = std::make_unique<common::TDm>(settings, db_->Open(), prompts_);
    input_.BillID = kBill;
    input_.TableText = "A001";
    input_.DiscountRateText = "100";
    // The input's guid must equal the guid InsertBill writes, or every collection would be refused
    // as stale.
    input_.BillGuid = testing::kTestGuid;
    input_.PrecisionMode = 0;
    input_.CounterID = 1;
  }

  void InsertBill(const TestBill& bill, const std::vector<TestLine>& lines) {
    testing::InsertBill(*conn_, bill);
    testing::InsertLines(*conn_, kBill, lines);
  }
  // Reads one column of the bill header as text, used to see whether a collection was written.
  std::string Column(const char* column) {
    return conn_
        ->QueryFirst("SELECT * FROM H_C_BillInfo WHERE Bill_ID = ?", {kBill})
        ->AsText(column);
  }
  DialogCollectOutcome Collect() {
    return CollectBill(*dm_, common::SystemFlags(), input_);
  }

  std::unique_ptr<common::testing::DemoDatabase> db_;
  std::optional<platform::db::Connection> conn_;
  platform::prompt::FakePrompts prompts_;
  // dm_ is declared after prompts_ and db_, so it is destroyed before the prompts and the database
  // it uses.
  std::unique_ptr<common::TDm> dm_;
  DialogCollectInput input_;
};

TestLine Dish(const char* name, const char* amount, const char* price) {
  TestLine line;
  line.Dish_Name = name;
  line.Amount = amount;
  line.Price = price;
  return line;
}

// Rate 90 with a whole-bill limit of 80 is not below the limit, so no consent question is asked
// (see the final check).
TEST_P(CollectBillTest, CollectsTheBillShownAsAMemberBill) {
  InsertBill(TestBill{}, {Dish("宫保鸡丁", "1", "38")});
  input_.BillTypeItem = 2;
  input_.CardID = "800001";
  input_.IsVip = true;
  input_.CardType = 0;
  input_.DiscountRateText = "90";
  input_.AllDisCount = true;
  input_.LowAllBillDstRate = 80;
  const DialogCollectOutcome outcome = Collect();
  ASSERT_TRUE(outcome.ok) << outcome.Msg;
  EXPECT_EQ(outcome.Msg, "A001 汇总完成!");
  // BillParameter 5 is the value the form reads back as a member bill with whole-bill discount.
  EXPECT_EQ(Column("BillParameter"), "5");
  EXPECT_EQ(Column("CollectTimes"), "1");
  EXPECT_NE(Column("Bill_Guidcode"), testing::kTestGuid);
  // Member price 34.20 less 10 % = 30.78, rounded to 30.8.
  EXPECT_EQ(platform::money::FormatMoney2(outcome.totals.Actualpay), "30.80");
  EXPECT_TRUE(prompts_.shown().empty());
}

TEST_P(CollectBillTest, RefusalsTellTheFormWhatToDo) {
  struct Case {
    const char* why;
    TestBill bill;
    std::vector<TestLine> lines;
    DialogCollectInput input;
    const char* want;
    FormAfterRefusal form;
  };
  const std::vector<TestLine> chicken = {Dish("宫保鸡丁", "1", "38")};
  DialogCollectInput no_bill = input_;
  no_bill.BillID = "";
  DialogCollectInput bad_rate = input_;
  bad_rate.DiscountRateText = "150";
  // Rate 80 is below the partial limit of 90. The fake prompts give no consent, so the form is
  // refused.
  DialogCollectInput below_partial = input_;
  below_partial.DiscountRateText = "80";
  below_partial.LowDstRate = 90;
  DialogCollectInput below_whole = below_partial;
  below_whole.AllDisCount = true;
  below_whole.LowAllBillDstRate = 85;
  DialogCollectInput stale = input_;
  // A guid different from the stored one makes the bill look changed since it was shown.
  stale.BillGuid = "{00000000-0000-0000-0000-000000000000}";
  DialogCollectInput group = input_;
  group.BillTypeItem = 1;
  group.TableSetMoneyText = "300";
  DialogCollectInput group_no_money = group;
  // "-1" parses as negative and counts as no table money. The table-set line makes it past the
  // first group check.
  group_no_money.TableSetMoneyText = "-1";
  TestBill held;
  // A bill held by counter 2, as the expected message names it.
  held.CurrentStatus = 10;
  held.PayingCounterID = 2;
  TestLine table_set = Dish("宫保鸡丁", "1", "38");
  table_set.TableSet = 1;
  const Case cases[] = {
      {"no bill shown",
       {},
       chicken,
       no_bill,
       "请输入汇总桌号",
       FormAfterRefusal::kFocusTable},
      {"rate above 100",
       {},
       chicken,
       bad_rate,
       "折扣 150 录入错误,请重新录入.",
       FormAfterRefusal::kResetDiscountRate},
      {"partial rate below the operator's, nobody consents",
       {},
       chicken,
       below_partial,
       "当前折扣 80% 超限,最低折扣 90% .",
       FormAfterRefusal::kNone},
      {"whole-bill rate below the operator's",
       {},
       chicken,
       below_whole,
       "当前折扣 80% 超限,全单最低折扣 85% .",
       FormAfterRefusal::kNone},
      {"changed since it was shown",
       {},
       chicken,
       stale,
       "单据已被其他用户更改,请重新操作.",
       FormAfterRefusal::kClearBill},
      {"held by counter 2", held, chicken, input_,
       " A001 正被 2号款台 结帐,请确认解锁后操作.",
       FormAfterRefusal::kClearBill},
      {"group bill without table-set lines",
       {},
       chicken,
       group,
       "此台未设置包桌/团体商品,\r\r请设置包桌/团体商品或者选择其他单据类型.",
       FormAfterRefusal::kNone},
      {"group bill without table money",
       {},
       {table_set},
       group_no_money,
       "此台设置了包桌/团体商品,请设置包桌/团体金额.",
       FormAfterRefusal::kNone},
      {"two quantities of 0",
       {},
       {Dish("拍黄瓜", "0", "12.5"), Dish("米饭", "0", "1.5")},
       input_,
       "拍黄瓜 数量 <= 0 ,\r米饭 数量 <= 0",
       FormAfterRefusal::kNone},
  };
  // Every case starts from empty header and detail tables, so one case's bill cannot leak into the
  // next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    conn_->Execute("DELETE FROM H_C_BillInfo");
    conn_->Execute("DELETE FROM H_C_BillDetail");
    InsertBill(c.bill, c.lines);
    const DialogCollectOutcome outcome =
        CollectBill(*dm_, common::SystemFlags(), c.input);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.Msg, c.want);
    EXPECT_EQ(outcome.form, c.form);
    // A refused collection leaves the count at zero and the guid unchanged.
    EXPECT_EQ(Column("CollectTimes"), "0");
    EXPECT_EQ(Column("Bill_Guidcode"), testing::kTestGuid);
  }
  // Both low rates asked for another user's consent first.
  int asked = 0;
  for (const auto& shown : prompts_.shown()) {
    if (shown.kind == platform::prompt::FakePrompts::Kind::kAsk) ++asked;
  }
  EXPECT_EQ(asked, 2);
}

// Two table-set lines share the typed table money of 150 at 75 each, and the rice line keeps 2 ×
// 1.5 = 3.00. That gives 153.00 in all.
TEST_P(CollectBillTest, GroupBillSharesTheTypedTableMoney) {
  TestLine set_line = Dish("宫保鸡丁", "1", "100");
  set_line.TableSet = 1;
  InsertBill(TestBill{}, {set_line, set_line, Dish("米饭", "2", "1.5")});
  input_.BillTypeItem = 1;
  input_.TableSetMoneyText = "150";
  const DialogCollectOutcome outcome = Collect();
  ASSERT_TRUE(outcome.ok) << outcome.Msg;
  EXPECT_EQ(Column("BillParameter"), "2");
  EXPECT_EQ(testing::LineMoney(*conn_, kBill, "Dish_SubTotal"),
            "75.00 75.00 3.00");
  EXPECT_EQ(testing::HeaderMoney(*conn_, kBill, "ActualPay"), "153.00");
}

// Each backend becomes its own named instance of every test.
INSTANTIATE_TEST_SUITE_P(Backends, CollectBillTest,
                         ::testing::Values(Backend::kSqlite,
                                           Backend::kPostgresql),
                         [](const auto& info) {
                           return common::testing::BackendName(info.param);
                         });

}  // namespace
}  // namespace backoffice::summary
