/*
 * Checks CollectHeadless end to end on the demo database, once per backend (SQLite and
 * PostgreSQL). Each test seeds a bill and its lines through the testing helpers, writes
 * Collect.ini for it, and reads the results back from H_C_BillInfo, H_C_BillDetail,
 * H_C_BillGroupDetail and H_C_CollectTimes. Table-driven cases cover the kinds of bill that
 * collect and the refusals; every refusal must leave the header, the lines, the hand-set price and
 * the history as they were. The helpers share one connection and the fixed bill number kBill, so
 * each loop clears the tables it depends on before the next case. The last test drives
 * ReadOpenBill and WriteCollection directly in one transaction, to change the bill between the
 * read and the write.
 */
#include "backoffice/summary/collected_bills.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "backoffice/common/data/demo_database.h"
#include "backoffice/summary/collect_store.h"
#include "backoffice/summary/collect_test_bills.h"
#include "platform/core/error.h"
#include "platform/db/transaction.h"
#include "platform/money/money_text.h"

namespace backoffice::summary {
namespace {

using platform::db::Backend;
using testing::TestBill;
using testing::TestLine;

using Keys = std::vector<std::pair<std::string, std::string>>;
using Columns = std::vector<std::pair<const char*, const char*>>;

// Every test collects this one bill number; Collect, WriteIni and the read-back helpers all key on
// it.
constexpr const char* kBill = "24010100001";

// Parameterised by backend. SetUp gives each test a fresh demo database and a connection of its
// own for seeding and asserting, apart from the one CollectHeadless opens from the connection
// string.
class CollectedBillsTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    db_ = common::testing::DemoDatabase::Make(GetParam());
    // When Make gives no database, the test is skipped, not failed, with a message naming the
    // QV_TEST_PG variable.
    if (!db_) GTEST_SKIP() << "QV_TEST_PG is not set";
    // conn_ is an optional so the connection is opened only after db_ exists and the skip has been
    // decided.
    conn_.emplace(db_->Open());
    // A dish whose code and unit, joined as texts, spell those of 02101 in
    // unit 1 ("0210" + "11" = "02101" + "1"), with a member price of its
    // own; and the cola without a member price.
    conn_->Execute(
        "INSERT INTO H_B_DishPrice (Dish_ID, DishUnit_ID, Price, VipPrice) "
        "VALUES ('0210', 11, 50, 1)");
    // With VipPrice NULL, the cola keeps its list price 5.00 in the member-price case and adds
    // 0.00 to VipFavMoney.
    conn_->Execute(
        "UPDATE H_B_DishPrice SET VipPrice = NULL WHERE Dish_ID = '04102'");
  }

  // POS1 is the default counter; the history test expects it as CounterComputer_ID 1, and the
  // refusal cases pass POS9 to get the no-counter message.
  CollectOutcome Collect(const std::string& computer = "POS1") {
    HeadlessCollectCall call;
    call.BillID = kBill;
    call.TableID = "A001";
    call.ConnStr = db_->connection_string();
    call.AppDir = db_->dir();
    call.LocalComputer = computer;
    return CollectHeadless(call);
  }

  // billid and tableid always come first, so the ini names kBill and table A001; a case's own keys
  // follow them.
  void WriteIni(const Keys& keys) {
    Keys all = {{"billid", kBill}, {"tableid", "A001"}};
    all.insert(all.end(), keys.begin(), keys.end());
    testing::WriteCollectIni(db_->dir(), all);
  }

  // Header and Lines give money as two-decimal text through the testing helpers, Lines joining the
  // lines' values with spaces, as in "34.20 3.00 4.50".
  std::string Header(const char* column) {
    return testing::HeaderMoney(*conn_, kBill, column);
  }
  // The named column of the bill's first row in the given table, as text; here only H_C_BillInfo
  // is read this way.
  std::string Text(const char* table, const char* column) {
    return conn_
        ->QueryFirst(
            std::string("SELECT * FROM ") + table + " WHERE Bill_ID = ?",
            {kBill})
        ->AsText(column);
  }
  std::string Lines(const char* column) {
    return testing::LineMoney(*conn_, kBill, column);
  }
  // Each successful collection adds one H_C_CollectTimes row, so this is 1 after one collect, 2
  // after two and 0 after any refusal.
  std::int64_t HistoryRows() {
    return conn_
        ->QueryFirst(
            "SELECT COUNT(*) AS n FROM H_C_CollectTimes WHERE Bill_ID = ?",
            {kBill})
        ->AsInt("n");
  }

  std::unique_ptr<common::testing::DemoDatabase> db_;
  std::optional<platform::db::Connection> conn_;
};

// Builds a line from texts for quantity and price; every other field keeps TestLine's default.
TestLine Dish(const char* id, const char* name, int unit, const char* amount,
              const char* price) {
  TestLine line;
  line.Dish_ID = id;
  line.Dish_Name = name;
  line.Dish_UnitID = unit;
  line.Amount = amount;
  line.Price = price;
  return line;
}

// Takes the line by value, changes the copy and returns it, so shared lines such as rice and
// chicken stay as declared.
template <typename Change>
TestLine With(TestLine line, Change change) {
  change(line);
  return line;
}

// One successful collection: the switches turned on, the price precision, the header's
// TableMealMoney, the money expected in the header and per line, and the expected BillParameter.
// SC23 is turned off before each case.
struct BillCase {
  const char* why;
  std::vector<TestLine> lines;
  Keys ini;
  std::vector<const char*> switches;
  int precision;
  const char* table_meal;
  Columns header;
  Columns line_columns;
  int bill_parameter;
};

TEST_P(CollectedBillsTest, CollectsEachKindOfBill) {
  // Rice is kept out of discount, which puts its 2 × 1.5 = 3.00 into NotDisCountMoney and keeps
  // its line at Dish_Discount 100 in the first case.
  const TestLine rice = With(Dish("03101", "米饭", 1, "2", "1.5"),
                             [](TestLine& l) { l.IfDiscount = false; });
  // First case traced: dishes 38 + 3 + 5 = 46, plus service 4, give BusinessMoney 50; less the
  // discount of 4.30 that leaves ActualPay 45.70, while the lines pay 34.20 + 3.00 + 4.50 = 41.70
  // = 46 − 4.30. Second: the free cola's 2 × 5 = 10 stays in its subtotal and in LargessMoney and
  // pays 0, so 48 is billed and 38 paid. Third: 250 shared over three lines of 100 gives 83, 83
  // and the rest, 84; with rice that is 253.
  const BillCase cases[] = {
      {"partial discount with service charge",
       {With(Dish("02101", "宫保鸡丁", 1, "1", "38"),
             [](TestLine& l) { l.IfCalcService = 1; }),
        With(rice, [](TestLine& l) { l.IfCalcService = 1; }),
        Dish("04102", "可乐", 3, "1", "5")},
       {{"DisCountRate", "90"}, {"ServiceRate", "10"}, {"AllDisCount", "0"}},
       {},
       0,
       "0",
       // Service 10 % of 41 = 4.1 -> 4; discount 10 % of 38 + 5.
       {{"BusinessMoney", "50.00"},
        {"ServiceMoney", "4.00"},
        {"DisCount", "4.30"},
        {"CanDisCountMoney", "43.00"},
        {"AllDisCountMoney", "46.00"},
        {"NotDisCountMoney", "3.00"},
        {"ActualPay", "45.70"},
        {"LastCollectMoney", "45.70"}},
       {{"Dish_ActualPay", "34.20 3.00 4.50"},
        {"Dish_DiscountMoney", "3.80 0.00 0.50"},
        {"Dish_Discount", "90.00 100.00 90.00"}},
       0},
      {"a free line keeps its value under SC23 and pays nothing",
       {Dish("02101", "宫保鸡丁", 1, "1", "38"),
        With(Dish("04102", "可乐", 3, "2", "5"),
             [](TestLine& l) { l.Free = 1; })},
       {},
       {"SC23"},
       0,
       "0",
       {{"BusinessMoney", "48.00"},
        {"LargessMoney", "10.00"},
        {"TotalMealMoney", "48.00"},
        {"ActualPay", "38.00"}},
       {{"Dish_SubTotal", "38.00 10.00"}, {"Dish_ActualPay", "38.00 0.00"}},
       0},
      {"group bill: the table-set money shared over its lines",
       {With(Dish("02101", "宫保鸡丁", 1, "1", "100"),
             [](TestLine& l) { l.TableSet = 1; }),
        With(Dish("02102", "鱼香肉丝", 1, "1", "100"),
             [](TestLine& l) { l.TableSet = 1; }),
        With(Dish("02104", "清蒸鲈鱼", 6, "1", "100"),
             [](TestLine& l) { l.TableSet = 1; }),
        rice},
       {{"CollectType", "0"}},  // the table money makes it a group bill
       {},
       0,
       "250",
       {{"TableMealMoney", "250.00"},
        {"TotalMealMoney", "253.00"},
        {"BusinessMoney", "253.00"},
        {"ActualPay", "253.00"}},
       {{"Dish_SubTotal", "83.00 83.00 84.00 3.00"},
        {"Dish_ActualPay", "83.00 83.00 84.00 3.00"}},
       2},
      {"member prices by dish and unit; none keeps the list price",
       {Dish("02101", "宫保鸡丁", 1, "1", "38"),
        Dish("02101", "宫保鸡丁", 2, "1", "28"),
        Dish("04102", "可乐", 3, "1", "5"),
        With(Dish("02102", "鱼香肉丝", 1, "1", "30"),
             [](TestLine& l) {
               l.OriginalPrice = "32";  // priced by hand: keeps 30
               // Marks the 30 as set by hand, so no member price replaces it and the line adds
               // 0.00 to VipFavMoney.
               l.ModifyedPrice = true;
             })},
       {{"CollectType", "2"},
        {"UseVipPrice", "1"},
        {"CardID", "800001"},
        {"GuestID", "G0001"},
        {"GuestName", "赵会员"},
        {"CardType", "2"},
        {"AllDisCount", "1"}},
       {},
       0,
       "0",
       {{"VipFavMoney", "6.60"},
        {"FavourMoney", "6.60"},
        {"OddDishMoney", "94.40"},
        {"BusinessMoney", "101.00"},
        {"ActualPay", "94.40"}},
       {{"Dish_Price", "34.20 25.20 5.00 30.00"},
        {"Dish_OriginalPrice", "38.00 28.00 5.00 30.00"},
        {"VipFavMoney", "3.80 2.80 0.00 0.00"}},
       5},
      {"rounding leftovers land on the first line with money left",
       {With(Dish("01101", "拍黄瓜", 1, "1", "12.5"),
             [](TestLine& l) { l.IfRounding = false; }),
        Dish("03101", "米饭", 1, "1", "0.3"),
        With(Dish("04101", "青岛啤酒", 3, "1", "8"),
             [](TestLine& l) { l.IfRounding = false; })},
       {},
       {},
       3,  // down to whole yuan: 20.80 -> 20
       "0",
       {{"ActualPay", "20.00"}, {"RoundingMoney", "0.80"}},
       {{"Dish_ActualPay", "12.00 0.00 8.00"},
        {"Dish_RoundingMoney", "0.50 0.30 0.00"}},
       0},
      {"set meal with a whole-bill discount",
       {With(Dish("05001", "双人套餐", 5, "1", "88"),
             [](TestLine& l) { l.Dish_Class = 4; })},
       {{"DisCountRate", "90"}, {"AllDisCount", "1"}},
       {},
       0,
       "0",
       {{"DisCount", "8.80"}, {"ActualPay", "79.20"}},
       {{"Dish_ActualPay", "79.20"}, {"Dish_DiscountMoney", "8.80"}},
       1},
  };
  // Numbers the cases so each inserted bill gets a GUID of its own; the last check of each case
  // proves the collection replaced it.
  int bill_number = 0;
  for (const BillCase& c : cases) {
    SCOPED_TRACE(c.why);
    // Each case starts from an empty bill, no lines and no history, so CollectTimes and the
    // history count restart at one.
    conn_->Execute("DELETE FROM H_C_BillInfo");
    conn_->Execute("DELETE FROM H_C_BillDetail");
    conn_->Execute("DELETE FROM H_C_CollectTimes");
    // SC23 is off unless the case lists it, so one case's switch does not leak into the next.
    for (const char* code : {"SC23"}) testing::SetSwitch(*conn_, code, false);
    for (const char* code : c.switches) testing::SetSwitch(*conn_, code, true);
    testing::SetPrecision(*conn_, c.precision);
    TestBill bill;
    bill.Bill_ID = kBill;
    // The case number becomes the final digit, keeping the GUID's shape while there are fewer than
    // ten cases.
    bill.Guid = "{00000000-0000-0000-0000-00000000000" +
                std::to_string(++bill_number) + "}";
    bill.TableMealMoney = c.table_meal;
    testing::InsertBill(*conn_, bill);
    testing::InsertLines(*conn_, kBill, c.lines);
    WriteIni(c.ini);

    const CollectOutcome outcome = Collect();
    // ASSERT ends the whole test at the first case that is refused and prints the refusal's
    // message; the column checks after it would mean nothing.
    ASSERT_TRUE(outcome.ok) << outcome.Msg;
    EXPECT_EQ(outcome.Msg, "A001 汇总完成!");
    for (const auto& [column, want] : c.header) {
      EXPECT_EQ(Header(column), want) << column;
    }
    for (const auto& [column, want] : c.line_columns) {
      EXPECT_EQ(Lines(column), want) << column;
    }
    // Compared as text against the case's number, e.g. "2" for the group bill and "5" for the
    // member bill.
    EXPECT_EQ(Text("H_C_BillInfo", "BillParameter"),
              std::to_string(c.bill_parameter));
    // Every successful case must leave the bill checked, collected once and under a new GUID.
    EXPECT_EQ(Text("H_C_BillInfo", "IfBillChecked"), "1");
    EXPECT_EQ(Text("H_C_BillInfo", "CollectTimes"), "1");
    EXPECT_NE(Text("H_C_BillInfo", "Bill_Guidcode"), bill.Guid);
  }
}

// Each leftover bill comes from the testing helper with its expected header and per-line money;
// InsertLeftoverBill also receives the database folder.
TEST_P(CollectedBillsTest, DiscountLeftoversLandWhereTheLinesAddUpToTheHeader) {
  for (const testing::LeftoverBill& bill : testing::LeftoverBills()) {
    SCOPED_TRACE(bill.why);
    testing::InsertLeftoverBill(*conn_, db_->dir(), kBill, bill);
    const CollectOutcome outcome = Collect();
    ASSERT_TRUE(outcome.ok) << outcome.Msg;
    EXPECT_EQ(Header("ActualPay"), bill.actual_pay);
    EXPECT_EQ(Header("DisCount"), bill.discount);
    EXPECT_EQ(Lines("Dish_ActualPay"), bill.line_actual_pay);
    EXPECT_EQ(Lines("Dish_DiscountMoney"), bill.line_discount);
    // To the 1/10000, not only as shown.
    const auto header = conn_->QueryFirst(
        "SELECT * FROM H_C_BillInfo WHERE Bill_ID = ?", {kBill});
    const auto sums = conn_->QueryFirst(
        "SELECT SUM(Dish_ActualPay) AS paid, SUM(Dish_DiscountMoney) AS off "
        "FROM H_C_BillDetail WHERE Bill_ID = ?",
        {kBill});
    // units() compares the exact stored amounts, so line sums that differ from the header by less
    // than a cent still fail, even when both print the same.
    EXPECT_EQ(sums->AsMoney("paid").units(),
              header->AsMoney("ActualPay").units());
    EXPECT_EQ(sums->AsMoney("off").units(),
              header->AsMoney("DisCount").units());
  }
}

// A member collection at a 90 % whole-bill discount: the header takes the card, guest and rate
// from Collect.ini, and one H_C_CollectTimes row records the collection.
TEST_P(CollectedBillsTest, WritesTheMemberAndTheHistoryRow) {
  testing::InsertBill(*conn_, TestBill{});
  testing::InsertLines(*conn_, kBill,
                       {Dish("02101", "宫保鸡丁", 1, "1", "38")});
  WriteIni({{"CollectType", "2"},
            {"UseVipPrice", "1"},
            {"CardID", "800001"},
            {"GuestID", "G0001"},
            {"GuestName", "赵会员"},
            {"CardType", "2"},
            {"DisCountRate", "90"},
            {"AllDisCount", "1"}});
  ASSERT_TRUE(Collect().ok);
  EXPECT_EQ(Text("H_C_BillInfo", "DstCard_ID"), "800001");
  EXPECT_EQ(Text("H_C_BillInfo", "Guest_ID"), "G0001");
  EXPECT_EQ(Text("H_C_BillInfo", "Guest_Name"), "赵会员");
  EXPECT_EQ(Text("H_C_BillInfo", "IsVip"), "1");
  EXPECT_EQ(Text("H_C_BillInfo", "CardType"), "2");
  EXPECT_EQ(Text("H_C_BillInfo", "DisCountRate"), "90");
  // 34.20 less 10 %: 30.78, rounded half up to 0.1.
  EXPECT_EQ(Header("ActualPay"), "30.80");
  // RoundingMoney is the amount before rounding less the amount after: 30.78 − 30.80 = −0.02, just
  // as 20.80 − 20 = 0.80 in the rounding case.
  EXPECT_EQ(Header("RoundingMoney"), "-0.02");
  const auto history = conn_->QueryFirst(
      "SELECT * FROM H_C_CollectTimes WHERE Bill_ID = ?", {kBill});
  ASSERT_TRUE(history);
  EXPECT_EQ(history->AsInt("CollectTimes"), 1);
  EXPECT_EQ(history->AsInt("DisCount"), 90);
  EXPECT_EQ(platform::money::FormatMoney2(history->AsMoney("CollectMoney")),
            "30.80");
  // POS1's counter number in the demo data.
  EXPECT_EQ(history->AsInt("CounterComputer_ID"), 1);
  // 10 % of the member price 34.20, taken before the pay is rounded to 30.80.
  EXPECT_EQ(platform::money::FormatMoney2(history->AsMoney("DisCountMoney")),
            "3.42");
}

// The set meal's 88 and its discounted 79.20 are spread over its members in H_C_BillGroupDetail,
// read back in Dish_OrderID order.
TEST_P(CollectedBillsTest, SetMealMembersShareTheLineMoney) {
  testing::InsertBill(*conn_, TestBill{});
  testing::InsertLines(*conn_, kBill,
                       {With(Dish("05001", "双人套餐", 5, "1", "88"),
                             [](TestLine& l) { l.Dish_Class = 4; })});
  WriteIni({{"DisCountRate", "90"}, {"AllDisCount", "1"}});
  ASSERT_TRUE(Collect().ok);
  std::string subtotal, paid, discount, amount;
  for (const platform::db::Row& row :
       conn_->Query("SELECT * FROM H_C_BillGroupDetail WHERE Bill_ID = ? "
                    "ORDER BY Dish_OrderID",
                    {kBill})) {
    // Joins each column's two-decimal values with spaces in row order, the same way the Lines
    // helper does.
    const auto add = [&row](std::string& joined, const char* column) {
      if (!joined.empty()) joined += " ";
      joined += platform::money::FormatMoney2(row.AsMoney(column));
    };
    add(subtotal, "Dish_SubTotal");
    add(paid, "Dish_ActualPay");
    add(discount, "Dish_DiscountMoney");
    add(amount, "Dish_Amount");
  }
  // List values 38, 32, 3 and 10 (83): ratios 1.06 and 0.95, the last
  // member takes the rest.
  EXPECT_EQ(amount, "1.00 1.00 2.00 2.00");
  // Subtotals: 88/83 ≈ 1.06 times 38, 32 and 3 gives 40.28, 33.92 and 3.18, and the last member
  // takes 88 − 77.38 = 10.62. Paid: 79.20/83 ≈ 0.95 times the same gives 36.10, 30.40, 2.85, and
  // then 79.20 − 69.35 = 9.85. The discounts 4.03, 3.39 and 0.32 are a tenth of each subtotal,
  // rounded, and the last takes 8.80 − 7.74 = 1.06.
  EXPECT_EQ(subtotal, "40.28 33.92 3.18 10.62");
  EXPECT_EQ(paid, "36.10 30.40 2.85 9.85");
  EXPECT_EQ(discount, "4.03 3.39 0.32 1.06");
}

// A second collection of an unchanged bill recomputes the same money, counts CollectTimes up to 2,
// adds a second history row and issues another GUID.
TEST_P(CollectedBillsTest, CollectingTwiceGivesTheSameMoneyAndANewGuid) {
  testing::InsertBill(*conn_, TestBill{});
  testing::InsertLines(*conn_, kBill,
                       {Dish("02101", "宫保鸡丁", 1, "1", "38"),
                        Dish("01101", "拍黄瓜", 1, "1", "12.5")});
  WriteIni({{"DisCountRate", "85"}, {"AllDisCount", "1"}});
  ASSERT_TRUE(Collect().ok);
  // Captured as text so the second run is compared exactly as shown.
  const std::string first_guid = Text("H_C_BillInfo", "Bill_Guidcode");
  const std::string first_pay = Header("ActualPay");
  const std::string first_lines = Lines("Dish_ActualPay");
  ASSERT_TRUE(Collect().ok);
  EXPECT_EQ(Header("ActualPay"), first_pay);
  EXPECT_EQ(Lines("Dish_ActualPay"), first_lines);
  EXPECT_EQ(Text("H_C_BillInfo", "CollectTimes"), "2");
  EXPECT_NE(Text("H_C_BillInfo", "Bill_Guidcode"), first_guid);
  EXPECT_EQ(HistoryRows(), 2);
}

// One refusal: the bill as inserted, its lines, whether Collect.ini exists and which bill it
// names, the switches turned on, the counter name and the exact message expected.
struct Refused {
  const char* why;
  TestBill bill;
  std::vector<TestLine> lines;
  bool write_ini;
  const char* ini_bill;
  std::vector<const char*> switches;
  const char* computer;
  const char* want;
};

TEST_P(CollectedBillsTest, RefusalsWriteNothing) {
  // Every case includes by_hand, so the final check can prove the hand-set line still has its
  // original price 32 after the refusal.
  const TestLine chicken = Dish("02101", "宫保鸡丁", 1, "1", "38");
  // A price set by hand: its copy into the list price is undone too.
  const TestLine by_hand =
      With(Dish("02102", "鱼香肉丝", 1, "1", "30"), [](TestLine& l) {
        l.OriginalPrice = "32";
        l.ModifyedPrice = true;
      });
  // A CurrentStatus of 10 with a paying counter is a bill held by a checkout; counter 99 gets the
  // handheld message, and counter 3 gets the one naming counter 3.
  TestBill held_by_handheld;
  held_by_handheld.CurrentStatus = 10;
  held_by_handheld.PayingCounterID = 99;
  TestBill held_by_counter;
  held_by_counter.CurrentStatus = 10;
  held_by_counter.PayingCounterID = 3;
  TestBill settled;
  settled.CurrentStatus = 1;
  // A default bill with no table money; the next case shows that -5 counts as none.
  TestBill no_table_money;
  TestBill negative_table_money;
  negative_table_money.TableMealMoney = "-5";
  const TestLine table_set = With(chicken, [](TestLine& l) { l.TableSet = 1; });
  const Refused cases[] = {
      {"no Collect.ini",
       {},
       {chicken, by_hand},
       false,
       kBill,
       {},
       "POS1",
       "单号错误，请稍候再试..."},
      {"Collect.ini of another bill",
       {},
       {chicken, by_hand},
       true,
       "24010100002",
       {},
       "POS1",
       "单号错误，请稍候再试..."},
      {"held by a handheld",
       held_by_handheld,
       {chicken, by_hand},
       true,
       kBill,
       {},
       "POS1",
       "A001 由手机结账中,请稍候再试."},
      {"held by counter 3",
       held_by_counter,
       {chicken, by_hand},
       true,
       kBill,
       {},
       "POS1",
       "A001 正被 3号款台 结帐,不能操作."},
      {"settled",
       settled,
       {chicken, by_hand},
       true,
       kBill,
       {},
       "POS1",
       "单据 24010100001 未开台或者已结帐."},
      {"quantities and, with SC33, prices of 0",
       {},
       {Dish("01101", "拍黄瓜", 1, "0", "12.5"),
        Dish("03101", "米饭", 1, "0", "1.5"),
        Dish("04102", "可乐", 3, "1", "0"), by_hand},
       true,
       kBill,
       {"SC33"},
       "POS1",
       "拍黄瓜 数量 <= 0 ,\r米饭数量 <= 0,\r可乐 单价 <= 0"},
      {"SC22: an estimated quantity never confirmed",
       {},
       {With(Dish("02103", "水煮鱼", 1, "1", "68"),
             [](TestLine& l) { l.IfEstimate = true; }),
        by_hand},
       true,
       kBill,
       {"SC22"},
       "POS1",
       "商品\"水煮鱼\"未更改过数量,不能汇总结账."},
      {"no counter of that name",
       {},
       {chicken, by_hand},
       true,
       kBill,
       {},
       "POS9",
       "款台设置不正确,请联系管理员设置后登陆.(本机: POS9)"},
      {"table-set lines without table money",
       no_table_money,
       {table_set, by_hand},
       true,
       kBill,
       {},
       "POS1",
       "A001 有包桌/团体商品,但未设置包桌/团体金额,不能汇总."},
      {"a negative table money is none",
       negative_table_money,
       {table_set, by_hand},
       true,
       kBill,
       {},
       "POS1",
       "A001 有包桌/团体商品,但未设置包桌/团体金额,不能汇总."},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.why);
    conn_->Execute("DELETE FROM H_C_BillInfo");
    conn_->Execute("DELETE FROM H_C_BillDetail");
    // Removed before every case, so a case that writes no ini really has none.
    std::filesystem::remove(db_->dir() / "OptFile" / "Collect.ini");
    // SC22 and SC33 start each case off; only the case that lists one turns it on.
    for (const char* code : {"SC22", "SC33"}) {
      testing::SetSwitch(*conn_, code, false);
    }
    for (const char* code : c.switches) testing::SetSwitch(*conn_, code, true);
    testing::InsertBill(*conn_, c.bill);
    testing::InsertLines(*conn_, kBill, c.lines);
    if (c.write_ini) {
      // Refusal cases write only the bill number and a 90 % whole-bill discount; ini_bill lets one
      // case name another bill.
      testing::WriteCollectIni(db_->dir(), {{"billid", c.ini_bill},
                                            {"DisCountRate", "90"},
                                            {"AllDisCount", "1"}});
    }
    const CollectOutcome outcome = Collect(c.computer);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.Msg, c.want);
    // Nothing was written: the GUID is still the test default, the count and the checked flag are
    // 0, and there is no history row.
    EXPECT_EQ(Text("H_C_BillInfo", "Bill_Guidcode"), testing::kTestGuid);
    EXPECT_EQ(Text("H_C_BillInfo", "CollectTimes"), "0");
    EXPECT_EQ(Text("H_C_BillInfo", "IfBillChecked"), "0");
    EXPECT_EQ(HistoryRows(), 0);
    // Every subtotal may hold only zeros, dots and spaces, so each line's money is still zero.
    const std::string lines = Lines("Dish_SubTotal");
    EXPECT_EQ(lines.find_first_not_of("0. "), std::string::npos) << lines;
    // Only the first two characters are compared, so the check holds whatever decimals the backend
    // prints after 32.
    EXPECT_EQ(conn_
                  ->QueryFirst("SELECT Dish_OriginalPrice FROM H_C_BillDetail "
                               "WHERE Dish_ID = '02102'")
                  ->AsText("Dish_OriginalPrice")
                  .substr(0, 2),
              "32");
  }
}

// A SQLite path inside a folder that does not exist makes the connection fail to open.
TEST_P(CollectedBillsTest, AConnectionThatCannotOpenIsAnError) {
  WriteIni({});
  HeadlessCollectCall call;
  call.BillID = kBill;
  call.TableID = "A001";
  call.ConnStr = "Provider=SQLite;Data Source=" +
                 (db_->dir() / "no-such-folder" / "x.db").string();
  call.AppDir = db_->dir();
  call.LocalComputer = "POS1";
  const CollectOutcome outcome = CollectHeadless(call);
  EXPECT_FALSE(outcome.ok);
  // The provider's text is for the run log, not for a handheld.
  EXPECT_EQ(outcome.Msg, "A001 汇总发生错误,数据库出错.");
  // The provider's text, which names the missing folder, goes to RunLog/CollectedBills.txt under
  // the app folder.
  std::ifstream log(db_->dir() / "RunLog" / "CollectedBills.txt");
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_NE(text.str().find("no-such-folder"), std::string::npos) << text.str();
}

// Changes the bill between ReadOpenBill and WriteCollection, on the same connection and in the
// same transaction. WriteCollection must refuse, and the rollback must leave the bill as inserted.
TEST_P(CollectedBillsTest, ABillChangedAfterItWasReadIsRefused) {
  struct Case {
    const char* why;
    const char* change;
  };
  const Case cases[] = {
      {"another module renewed its GUID",
       "UPDATE H_C_BillInfo SET Bill_Guidcode = '{X}'"},
      {"a checkout took it", "UPDATE H_C_BillInfo SET CurrentStatus = 10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    conn_->Execute("DELETE FROM H_C_BillInfo");
    conn_->Execute("DELETE FROM H_C_BillDetail");
    testing::InsertBill(*conn_, TestBill{});
    testing::InsertLines(*conn_, kBill,
                         {Dish("02101", "宫保鸡丁", 1, "1", "38")});
    {
      // The transaction covers the read, the change and the write; leaving the block without a
      // commit undoes all three.
      platform::db::Transaction tx(*conn_);
      const std::optional<CollectHeader> seen = ReadOpenBill(*conn_, kBill);
      ASSERT_TRUE(seen);
      conn_->Execute(c.change);  // between the read and the write
      TCollectParams params;
      params.BillID = kBill;
      params.DiscountRate = 90;
      params.AllDisCount = true;
      // Only a Refusal with this message passes; a write without a throw is a failure, and any
      // other exception escapes the test.
      try {
        WriteCollection(*conn_, params, {}, *seen, "{NEW}");
        ADD_FAILURE() << "written";
      } catch (const platform::core::Refusal& refusal) {
        EXPECT_STREQ(refusal.what(), "单据已被其他用户更改,请重新操作.");
      }
    }  // rolled back
    // The injected change is undone as well: the GUID is back to the test default and
    // CurrentStatus is 0.
    EXPECT_EQ(Text("H_C_BillInfo", "Bill_Guidcode"), testing::kTestGuid);
    EXPECT_EQ(Text("H_C_BillInfo", "CurrentStatus"), "0");
    EXPECT_EQ(Lines("Dish_ActualPay"), "0.00");
    EXPECT_EQ(HistoryRows(), 0);
  }
}

// One instantiation per backend, with BackendName giving the suffix in each test's name.
INSTANTIATE_TEST_SUITE_P(Backends, CollectedBillsTest,
                         ::testing::Values(Backend::kSqlite,
                                           Backend::kPostgresql),
                         [](const auto& info) {
                           return common::testing::BackendName(info.param);
                         });

}  // namespace
}  // namespace backoffice::summary
