/*
 * Tests for the order command DC and for `DishCodeOfField`, run against a demo database through
 * `BackEndFixture`. Each test starts on a fresh fixture where handset 1 is logged on as operator
 * 0001 and table A001 has an open bill for four guests. Orders go through the gate as requests,
 * and the tests then read back H_C_BillDetail, H_C_BillGroupDetail, H_C_PrintDishDetail,
 * H_C_DishLack, the bill row and the captured print jobs. Refusal cases check that a failing line
 * leaves every one of these tables and the bill's GUID untouched.
 */
#include "backend/commands/order_dishes.h"

#include <gtest/gtest.h>

#include "backend/commands/back_end_fixture.h"
#include "backend/service/server_time.h"
#include "db/demo_data.h"
#include "gate/gate_lines.h"
#include "platform/money/money_text.h"
#include "platform/text/cp936.h"

namespace backend {
namespace {

using platform::db::Backend;
using platform::db::Row;
using platform::money::Money;
using testing::BackEndFixture;
using testing::Dish;
using testing::DishSpec;
using testing::OrderRequest;
using Lines = std::vector<std::string>;

// A fixed order key shaped like a time of day. Booked lines carry it as HandSetOrderTime, and
// sending it again makes a repeat submission of the same order.
constexpr const char* kKey = "15:01:23";

// Dereferences the parse result without a check, so only texts known to parse may be passed.
Money Yuan(const char* text) { return *platform::money::ParseMoney(text); }

// Traces the rule case by case. ("01234", 4) keeps the last four characters, "1234". ("012345", 5)
// keeps the first five, "01234". A field no longer than the code length is returned whole, the
// empty field included.
TEST(DishCodeOfFieldTest, TakesTheCodeOfTheDishCodeLength) {
  struct Case {
    const char* field;
    int length;
    const char* want;
  };
  const Case cases[] = {
      {"01234", 4, "1234"},  // the dish table pads codes to five
      {"01234", 5, "01234"},
      {"1234", 4, "1234"},  // a shorter field is taken whole
      {"12", 4, "12"},
      {"012345", 5, "01234"},  // a longer field keeps its first five
      {"", 4, ""},
  };
  // SCOPED_TRACE names the failing field, since the expectations share one line.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(DishCodeOfField(c.field, c.length), c.want);
  }
}

// Every test starts from the state `Start` builds, and `f_` is null when the chosen backend cannot
// be provided.
class DoOrderDishesTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(Backend::kSqlite); }

  // `prepare` is handed to `BackEndFixture::Make`. Start can be called again inside a test, as the
  // long-order test does, to replace `f_` with a fresh database on another backend.
  void Start(
      Backend backend,
      const std::function<void(platform::db::Connection&)>& prepare = {}) {
    f_ = BackEndFixture::Make(backend, prepare);
    // A null fixture is skipped; the message ties that case to QV_TEST_PG. The login and table
    // opening run only when there is a fixture.
    if (!f_) GTEST_SKIP() << "QV_TEST_PG is not set";
    ASSERT_EQ(BackEndFixture::Text(f_->Login("1", "0001", "1234"))[1],
              "1 登录成功");
    ASSERT_EQ(BackEndFixture::Text(f_->OpenTable("1", "A001", 4, "0001"))[1],
              "开台成功!");
    bill_id_ = Bill("A001").AsText("Bill_ID");
  }

  // An order under `key`, by default a key of its own (as every order of a
  // handheld has).
  Lines Order(const std::vector<DishSpec>& dishes,
              const std::optional<std::string>& key = std::nullopt,
              const std::string& desk = "A001",
              const std::string& terminal = "1") {
    // Without a key, each call takes the next number from `orders_`: the first is "15101", the
    // second "15102". That way no two default orders are taken for a repeat.
    return BackEndFixture::Text(f_->Send(OrderRequest(
        terminal, desk, key ? *key : "15" + std::to_string(100 + ++orders_),
        dishes)));
  }

  // Matches bills with status 0 or 10; the refusal tests set 10 on bills under settlement. The
  // result is dereferenced, so the table must have such a bill.
  Row Bill(const std::string& table) {
    auto conn = f_->Open();
    return *conn.QueryFirst(
        "SELECT * FROM H_C_BillInfo WHERE Table_ID = ? AND CurrentStatus IN "
        "(0, 10)",
        {table});
  }
  std::vector<Row> Rows(const std::string& select) {
    auto conn = f_->Open();
    return conn.Query(select);
  }
  std::vector<Row> BillLines() {
    return Rows("SELECT * FROM H_C_BillDetail ORDER BY Dish_OrderID");
  }
  std::vector<Row> MemberLines() {
    return Rows("SELECT * FROM H_C_BillGroupDetail ORDER BY Dish_OrderID");
  }
  std::vector<Row> PrintRows() {
    return Rows("SELECT * FROM H_C_PrintDishDetail ORDER BY ID, Dish_OrderID");
  }
  // The fish, 02103, starts with 5 left in the demo data. `.at(0)` throws if its H_C_DishLack row
  // is missing.
  Money LackOfFish() {
    return Rows("SELECT LackAmount FROM H_C_DishLack WHERE Dish_ID = '02103'")
        .at(0)
        .AsMoney("LackAmount");
  }

  std::unique_ptr<BackEndFixture> f_;
  std::string bill_id_;
  int orders_ = 0;
};

TEST_F(DoOrderDishesTest, BooksAPlainDishAndRenewsTheBill) {
  // The GUID is read before the order so the test can show that booking replaces it.
  const std::string guid = Bill("A001").AsText("Bill_Guidcode");
  EXPECT_EQ(Order({Dish("02101").Qty("2")}, kKey),
            (Lines{"DC   1", "点菜成功!"}));
  const auto lines = BillLines();
  ASSERT_EQ(lines.size(), 1u);
  const Row& line = lines[0];
  EXPECT_EQ(line.AsText("Bill_ID"), bill_id_);
  // Dish_OrderID and InputDishOrder both start at 1 on a bill that has no lines yet.
  EXPECT_EQ(line.AsInt("Dish_OrderID"), 1);
  EXPECT_EQ(line.AsInt("InputDishOrder"), 1);
  EXPECT_EQ(line.AsText("Dish_ID"), "02101");
  EXPECT_EQ(line.AsText("Dish_Name"), "宫保鸡丁");
  EXPECT_EQ(line.AsText("Dish_Unit"), "份");
  EXPECT_EQ(line.AsInt("Dish_UnitID"), 1);
  EXPECT_EQ(line.AsMoney("Dish_Amount"), Yuan("2"));
  // No price is sent, so the line takes the dish's price of 38. Two portions give a subtotal of
  // 76.
  EXPECT_EQ(line.AsMoney("Dish_Price"), Yuan("38"));  // the dish's own price
  EXPECT_EQ(line.AsMoney("Dish_OriginalPrice"), Yuan("38"));
  EXPECT_EQ(line.AsMoney("Dish_SubTotal"), Yuan("76"));
  EXPECT_EQ(line.AsMoney("Dish_BusinessMoney"), Yuan("76"));
  EXPECT_EQ(line.AsMoney("Dish_Cost"), Yuan("15"));
  EXPECT_EQ(line.AsText("Waiter_ID"), "0001");
  EXPECT_EQ(line.AsText("Inputer_Name"), "张三");
  EXPECT_EQ(line.AsText("HandSetID"), "1");
  EXPECT_EQ(line.AsText("HandSetOrderTime"), kKey);
  EXPECT_EQ(line.AsText("Table_ID"), "A001");
  EXPECT_EQ(line.AsInt("CustAmount"), 4);
  EXPECT_EQ(line.AsInt("Dish_Discount"), 100);
  EXPECT_EQ(line.AsText("BranchID"), "01");
  // Only the length of the line GUID is checked, 38 characters, since its value is new on each
  // run.
  EXPECT_EQ(line.AsText("Dish_GUIDCode").size(), 38u);

  const Row bill = Bill("A001");
  EXPECT_NE(bill.AsText("Bill_Guidcode"), guid);
  EXPECT_EQ(bill.AsMoney("TotalMealMoney"), Yuan("76"));
  EXPECT_EQ(bill.AsMoney("BusinessMoney"), Yuan("76"));
  EXPECT_EQ(bill.AsInt("DishCount"), 1);

  // A further order numbers on and adds to the totals.
  EXPECT_EQ(Order({Dish("03101").Qty("3")}, "15:02:00")[1], "点菜成功!");
  ASSERT_EQ(BillLines().size(), 2u);
  EXPECT_EQ(BillLines()[1].AsInt("Dish_OrderID"), 2);
  EXPECT_EQ(Bill("A001").AsMoney("TotalMealMoney"), Yuan("80.5"));
  EXPECT_EQ(Bill("A001").AsInt("DishCount"), 2);

  const auto prints = PrintRows();
  ASSERT_EQ(prints.size(), 2u);
  // PrintType tells the bill's first order (1) from a later one (2).
  EXPECT_EQ(prints[0].AsInt("PrintType"), 1);  // the bill's first order
  EXPECT_EQ(prints[0].AsText("Dish_ID"), "02101");
  EXPECT_EQ(prints[0].AsMoney("Dish_Amount"), Yuan("2"));
  EXPECT_EQ(prints[1].AsInt("PrintType"), 2);  // a further order
}

TEST_F(DoOrderDishesTest, ResolvesFlavoursAndTheLongFlavourText) {
  // "1,2" resolves to two flavour names joined by a comma. "1,少盐" keeps the free text as written.
  // The long-flavour text after its code is appended to the line's flavours.
  EXPECT_EQ(Order({Dish("02101").Flavours("1,2"),
                   Dish("02102").Flavours("1,少盐").LongFlavours(
                       "4,多放香菜少放葱花谢谢"),
                   // Flavour 5 stands for a dish: the line books that dish.
                   Dish("03102").Qty("2").Flavours("5,3")})[1],
            "点菜成功!");
  const auto lines = BillLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].AsText("Dish_flavor"), "不辣,微辣");
  EXPECT_EQ(lines[1].AsText("Dish_flavor"), "少盐,多放香菜少放葱花谢谢");
  // Ordered as 03102, the third line is booked as dish 03101 because of flavour 5. It keeps
  // flavour 3 and costs 1.5 × 2 = 3.
  EXPECT_EQ(lines[2].AsText("Dish_ID"), "03101");
  EXPECT_EQ(lines[2].AsText("Dish_Name"), "米饭");
  EXPECT_EQ(lines[2].AsText("Dish_flavor"), "特辣");
  EXPECT_EQ(lines[2].AsMoney("Dish_Price"), Yuan("1.5"));
  EXPECT_EQ(lines[2].AsMoney("Dish_SubTotal"), Yuan("3"));
  EXPECT_EQ(lines[2].AsMoney("Dish_Amount"), Yuan("2"));
}

TEST_F(DoOrderDishesTest, BooksASetMealWithItsMembers) {
  // Marker "M" opens a set meal and the following "1" lines are its members. The rice before and
  // the cola after are plain lines.
  EXPECT_EQ(
      Order({Dish("03101"),
             Dish("05001").Unit("套").Flavours("3").Marker("M").Price("88"),
             Dish("02101").Flavours("1").Marker("1").Price("0"),
             Dish("02102").Marker("1").Wait().Price("0"),
             Dish("04102").Unit("瓶")})[1],
      "点菜成功!");
  const auto lines = BillLines();
  // Members go to H_C_BillGroupDetail, so the bill holds three lines numbered 1, 2, 3. The cola
  // takes number 3 right after the set meal at 2.
  ASSERT_EQ(lines.size(), 3u);  // rice, the set meal, the cola
  const Row& parent = lines[1];
  EXPECT_EQ(parent.AsText("Dish_ID"), "05001");
  EXPECT_EQ(parent.AsInt("Dish_OrderID"), 2);
  EXPECT_EQ(parent.AsInt("Dish_Class"), 4);
  EXPECT_EQ(parent.AsMoney("Dish_SubTotal"), Yuan("88"));
  EXPECT_EQ(lines[2].AsInt("Dish_OrderID"), 3);  // the members take no number

  const auto members = MemberLines();
  ASSERT_EQ(members.size(), 2u);
  // Member lines number from 1 within their set meal. They point at the parent's Dish_OrderID 2
  // and share the parent's GUID, which is how a member is found from its bill line.
  for (std::size_t i = 0; i < members.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(members[i].AsInt("Dish_OrderID"), static_cast<int>(i) + 1);
    EXPECT_EQ(members[i].AsText("ParentDish_ID"), "05001");
    EXPECT_EQ(members[i].AsInt("ParentDish_OrderID"), 2);
    EXPECT_EQ(members[i].AsText("Dish_GUIDCode"),
              parent.AsText("Dish_GUIDCode"));
    EXPECT_EQ(members[i].AsText("Bill_ID"), bill_id_);
  }
  EXPECT_EQ(members[0].AsText("Dish_ID"), "02101");
  EXPECT_EQ(members[0].AsMoney("Dish_Price"), Yuan("38"));
  // The first member joins its own flavour to the set meal's flavour 3 with ";". The second has no
  // flavour of its own and gets only the set meal's.
  EXPECT_EQ(members[0].AsText("Dish_flavor"), "不辣;特辣");
  EXPECT_EQ(members[1].AsText("Dish_flavor"), "特辣");
  EXPECT_EQ(members[1].AsInt("Dish_Statue_WaitCall"), 1);
  // Only the bill lines make the total.
  EXPECT_EQ(Bill("A001").AsMoney("TotalMealMoney"), Yuan("94.5"));

  const auto prints = PrintRows();
  // There are five print rows: three bill lines plus two members. Only the members carry the set
  // meal's group name.
  ASSERT_EQ(prints.size(), 5u);
  int group_rows = 0;
  for (const Row& row : prints) {
    if (row.AsText("Dish_GroupName") == "双人套餐") ++group_rows;
  }
  EXPECT_EQ(group_rows, 2);
  ASSERT_EQ(f_->PrintJobs().size(), 1u);
  // The job holds GBK bytes and is turned back into UTF-8 text to search it.
  const std::string ticket =
      platform::text::FromGbk(platform::text::GbkText(f_->PrintJobs()[0]));
  EXPECT_NE(ticket.find("┗宫保鸡丁"), std::string::npos) << ticket;
  EXPECT_NE(ticket.find("    口味:不辣;特辣\r\n"), std::string::npos);
  // A waiting member prints its 等叫 line before its flavour line.
  EXPECT_NE(ticket.find("    等叫；\r\n    口味:特辣\r\n"), std::string::npos);
}

TEST_F(DoOrderDishesTest, LimitsAndRefusesSoldOutDishes) {
  // Five fish are left.
  EXPECT_EQ(Order({Dish("02103").Qty("6")}),
            (Lines{"DC   1", "菜品 02103 水煮鱼 估清数量 5.00 ."}));
  EXPECT_EQ(LackOfFish(), Yuan("5"));
  // The first line takes 3 off the in-memory list, leaving 2, so the second line of 3 is refused.
  // The database still shows 5 afterwards.
  EXPECT_EQ(Order({Dish("02103").Qty("3"), Dish("02103").Qty("3")})[1],
            "菜品 02103 水煮鱼 估清数量 2.00 .");  // the second line sees 2
  EXPECT_EQ(LackOfFish(), Yuan("5"));  // the whole order rolled back
  EXPECT_TRUE(BillLines().empty());
  // Ordering exactly the 5 left succeeds and brings the count to 0. After that any further fish is
  // refused as sold out rather than with a quantity.
  EXPECT_EQ(Order({Dish("02103").Qty("5")})[1], "点菜成功!");
  EXPECT_EQ(LackOfFish(), Yuan("0"));
  EXPECT_EQ(Order({Dish("02103").Qty("1")}, "15:09:00")[1],
            "菜品 02103 水煮鱼 已估清.");
  EXPECT_EQ(BillLines().size(), 1u);
}

TEST_F(DoOrderDishesTest, ARepeatedSubmissionBooksNothingTwice) {
  const std::vector<DishSpec> order = {
      Dish("02103").Qty("2"), Dish("05001").Unit("套").Marker("M").Price("88"),
      Dish("02101").Marker("1").Price("0")};
  ASSERT_EQ(Order(order, kKey)[1], "点菜成功!");
  ASSERT_EQ(f_->PrintJobs().size(), 1u);
  // The repeat under the same key and handset gets the original answer. No line, member, print
  // row, stock deduction or print job is added.
  EXPECT_EQ(Order(order, kKey), (Lines{"DC   1", "点菜成功!"}));
  EXPECT_EQ(BillLines().size(), 2u);
  EXPECT_EQ(MemberLines().size(), 1u);
  EXPECT_EQ(PrintRows().size(), 3u);
  // 5 − 2 = 3: the fish were taken off once for both submissions.
  EXPECT_EQ(LackOfFish(), Yuan("3"));     // taken off once
  EXPECT_EQ(f_->PrintJobs().size(), 1u);  // nothing new to print

  // Other dishes under the key of the booked order are refused with the
  // line that names it; nothing is booked.
  std::vector<DishSpec> more = order;
  more.push_back(Dish("02102").Marker("1").Price("0"));
  // Adding a member changes the request's content, so the key is taken as already used. The
  // refusal names the earlier order and its bill.
  const std::string named = Order(more, kKey)[1];
  EXPECT_NE(named.find("单号 123 已用于"), std::string::npos) << named;
  EXPECT_NE(named.find("日的点菜(账单 " + bill_id_ + "),与本次请求内容不同"),
            std::string::npos)
      << named;
  EXPECT_EQ(MemberLines().size(), 1u);

  // The same order key from another handset is another waiter's order.
  ASSERT_EQ(BackEndFixture::Text(f_->Login("2", "0002", "5678"))[1],
            "1 登录成功");
  // The key is bound to its handset, so handset 2 books a new order. It takes 2 more fish, leaving
  // 1.
  EXPECT_EQ(Order({Dish("02103").Qty("2")}, kKey, "A001", "2")[1], "点菜成功!");
  EXPECT_EQ(BillLines().size(), 3u);
  EXPECT_EQ(LackOfFish(), Yuan("1"));
}

TEST_F(DoOrderDishesTest, ARepeatBookedBeforeARestartIsAnsweredAsBooked) {
  const std::vector<DishSpec> order = {
      Dish("02103").Qty("2"), Dish("05001").Unit("套").Marker("M").Price("88"),
      Dish("02101").Marker("1").Price("0")};
  ASSERT_EQ(Order(order, kKey)[1], "点菜成功!");
  const std::size_t lines = BillLines().size();
  const std::string guid = Bill("A001").AsText("Bill_Guidcode");
  // Dropping the logins leaves the earlier booking to be recognised from the database alone.
  f_->ForgetLogins();

  // The same submission again: booked, and nothing written twice.
  EXPECT_EQ(Order(order, kKey), (Lines{"DC   1", "点菜成功!"}));
  // Nothing new is booked without a login: another order, the same key
  // from another handset, an order without a key; and under the booked
  // order's key other dishes or another table are named as not that order.
  std::vector<DishSpec> more = order;
  more.push_back(Dish("02102"));
  const std::string other_content = "与本次请求内容不同,未执行.";
  // Anything that would book needs a login and is refused with the login prompt. Under the booked
  // key, different dishes or a different desk get the "content differs" answer instead.
  const struct {
    std::vector<DishSpec> dishes;
    std::string key, desk, terminal, answer;
  } refused[] = {
      {{Dish("02101")}, "15:09:99", "A001", "1", "请重新登陆后操作"},
      {more, kKey, "A001", "1", other_content},
      {order, kKey, "A001", "2", "请重新登陆后操作"},
      {order, kKey, "A002", "1", other_content},
      {order, "", "A001", "1", "请重新登陆后操作"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.key + " " + c.desk + " " + c.terminal);
    const std::string answer = Order(c.dishes, c.key, c.desk, c.terminal)[1];
    EXPECT_NE(answer.find(c.answer), std::string::npos) << answer;
  }
  EXPECT_EQ(BillLines().size(), lines);
  EXPECT_EQ(MemberLines().size(), 1u);
  EXPECT_EQ(PrintRows().size(), 3u);
  EXPECT_EQ(LackOfFish(), Yuan("3"));
  EXPECT_EQ(Bill("A001").AsText("Bill_Guidcode"), guid);
  EXPECT_EQ(f_->PrintJobs().size(), 1u);

  // A bill totalled since still answers the repeat as booked.
  auto conn = f_->Open();
  // Selecting SC12 and marking the bill checked makes it a totalled bill that may not change. The
  // switches are reloaded because the fixture holds them in `data()`.
  conn.Execute(
      "UPDATE H_S_Character SET Selected = 1 WHERE Character_ID = "
      "'SC12'");
  conn.Execute("UPDATE H_C_BillInfo SET IfBillChecked = 1");
  f_->data().switches = backoffice::common::LoadSystemFlags(conn);
  ASSERT_EQ(BackEndFixture::Text(f_->Login("1", "0001", "1234"))[1],
            "1 登录成功");
  // The repeat is still answered as booked, while a new order on the totalled bill is refused.
  EXPECT_EQ(Order(order, kKey)[1], "点菜成功!");
  EXPECT_EQ(BillLines().size(), lines);
  EXPECT_EQ(Order({Dish("02101")}, "15:09:99")[1], " A001 已汇总,不能修改.");
}

TEST_F(DoOrderDishesTest, ComputesTheLineMoney) {
  // 02101 at 10 × 2 plus 2 added comes to 22, and its price is booked as 22 / 2 = 11.
  EXPECT_EQ(Order({// price 10, two, with 2 added: 22 in all, 11 each
                   Dish("02101").Qty("2").Price("10").Added("2"),
                   // nothing ordered is booked as it is
                   Dish("02102").Qty("0"),
                   // and keeps its price when an amount is added
                   Dish("03101").Qty("0").Added("1"),
                   Dish("02104").Qty("0.65").Unit("斤")})[1],
            "点菜成功!");
  const auto lines = BillLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].AsMoney("Dish_SubTotal"), Yuan("22"));
  EXPECT_EQ(lines[0].AsMoney("Dish_Price"), Yuan("11"));
  EXPECT_EQ(lines[1].AsMoney("Dish_SubTotal"), Yuan("0"));
  EXPECT_EQ(lines[2].AsMoney("Dish_SubTotal"), Yuan("1"));
  EXPECT_EQ(lines[2].AsMoney("Dish_Price"), Yuan("1.5"));
  // 0.65 of a jin gives 37.7. The bill total is 22 + 0 + 1 + 37.7 = 60.7.
  EXPECT_EQ(lines[3].AsMoney("Dish_SubTotal"), Yuan("37.7"));
  EXPECT_EQ(Bill("A001").AsMoney("TotalMealMoney"), Yuan("60.7"));
}

TEST_F(DoOrderDishesTest, RefusesAndWritesNothing) {
  ASSERT_EQ(BackEndFixture::Text(f_->OpenTable("1", "A012", 2, "0001"))[1],
            "开台成功!");
  ASSERT_EQ(BackEndFixture::Text(f_->OpenTable("1", "B001", 2, "0001"))[1],
            "开台成功!");
  ASSERT_EQ(BackEndFixture::Text(f_->OpenTable("1", "B002", 2, "0001"))[1],
            "开台成功!");
  ASSERT_EQ(BackEndFixture::Text(f_->OpenTable("1", "K001", 2, "0001"))[1],
            "开台成功!");
  ASSERT_EQ(BackEndFixture::Text(f_->Login("3", "0002", "5678"))[1],
            "1 登录成功");
  {
    auto conn = f_->Open();
    // B001 is being settled at counter 2, B002 held by a phone's request,
    // K001 totalled while totalled bills may not change.
    conn.Execute(
        "UPDATE H_C_BillInfo SET CurrentStatus = 10, PayingCounterID = 2 "
        "WHERE Table_ID = 'B001'");
    conn.Execute(
        "UPDATE H_C_BillInfo SET CurrentStatus = 10, PayingCounterID = 99 "
        "WHERE Table_ID = 'B002'");
    conn.Execute(
        "UPDATE H_C_BillInfo SET IfBillChecked = 1 WHERE Table_ID = 'K001'");
    conn.Execute(
        "UPDATE H_S_Character SET Selected = 1 WHERE "
        "Character_ID = 'SC12'");
    // Operator 0002 loses module 0301, so handset 3 is logged on but has no right to order.
    conn.Execute(
        "DELETE FROM H_S_Privilege WHERE OperateID = '0002' AND "
        "ModuleID = '0301'");
  }
  // The lambda opens its own connection so the switches see the rows written and closed in the
  // block above.
  f_->data().switches = [&] {
    auto conn = f_->Open();
    return backoffice::common::LoadSystemFlags(conn);
  }();

  // A CR LF inside a field reaches the back-end as two lines.
  auto broken =
      OrderRequest("1", "A001", kKey, {Dish("02101").Flavours("1,2")}).lines();
  std::string bytes = broken[2].bytes();
  bytes.insert(bytes.find("1,2") + 2, "\r\n");
  broken.pop_back();
  for (const auto& line : gate::SplitGateLines(bytes)) broken.push_back(line);
  ASSERT_EQ(broken.size(), 4u);

  struct Case {
    const char* why;
    GateLines request;
    Lines answer;
  };
  // Several cases put the fish first, so a booking and stock deduction already made by the first
  // line must be rolled back when a later line fails.
  const DishSpec fish = Dish("02103");
  const Case cases[] = {
      {"an unknown dish code",
       OrderRequest("1", "A001", kKey, {fish, Dish("09999")}).lines(),
       {"DC   1", "09999 份 菜式编码或单位错误."}},
      {"a unit the dish is not sold in",
       OrderRequest("1", "A001", kKey, {Dish("02101").Unit("瓶")}).lines(),
       {"DC   1", "02101 瓶 菜式编码或单位错误."}},
      {"a dish taken off the menu",
       OrderRequest("1", "A001", kKey, {Dish("02199")}).lines(),
       {"DC   1", "02199 份 菜式编码或单位错误."}},
      {"a negative quantity",
       OrderRequest("1", "A001", kKey, {fish, Dish("02101").Qty("-2")}).lines(),
       {"DC   1", "02101 点菜数量 -2.00 错误."}},
      {"a quantity that is no number",
       OrderRequest("1", "A001", kKey, {Dish("02101").Qty("x")}).lines(),
       {"DC   1", "02101 点菜数量 -1.00 错误."}},
      {"a table without an open bill",
       OrderRequest("1", "A002", kKey, {fish}).lines(),
       {"DC   1", "A002 未开台,请开台后操作."}},
      {"a bill a counter is settling",
       OrderRequest("1", "B001", kKey, {fish}).lines(),
       {"DC   1", "桌台 B001 正被 2号款台结帐,不能操作."}},
      {"a bill a phone asked to pay",
       OrderRequest("1", "B002", kKey, {fish}).lines(),
       {"DC   1", "B002 由手机请求账单中,请确认解锁后操作."}},
      {"a totalled bill",
       OrderRequest("1", "K001", kKey, {fish}).lines(),
       {"DC   1", " K001 已汇总,不能修改."}},
      {"a handset where nobody logged on",
       OrderRequest("2", "A001", kKey, {fish}).lines(),
       {"DC   2", "请重新登陆后操作"}},
      {"a handset outside the list",
       OrderRequest("7", "A001", kKey, {fish}).lines(),
       {"DC   7", "7 手持设备超限!"}},
      {"an operator without the right to order",
       OrderRequest("3", "A001", kKey, {fish}).lines(),
       {"DC   3", "0002 工号未设置 录单点菜 权限."}},
      {"a line broken by a CR LF",
       broken,
       {"DC   1", "02101  菜式编码或单位错误."}},
  };
  // After each case the bill, member and print tables, the fish stock and A001's GUID must all be
  // as before.
  const Row before = Bill("A001");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(BackEndFixture::Text(f_->Send(c.request)), c.answer);
    EXPECT_TRUE(BillLines().empty());
    EXPECT_TRUE(MemberLines().empty());
    EXPECT_TRUE(PrintRows().empty());
    EXPECT_EQ(LackOfFish(), Yuan("5"));
    EXPECT_EQ(Bill("A001").AsText("Bill_Guidcode"),
              before.AsText("Bill_Guidcode"));
  }
  // No refused case produced a print job.
  EXPECT_TRUE(f_->PrintJobs().empty());
}

// The handheld reads a bill's amounts from at most 8 characters and a line's
// price from 9: an order whose line or total would not fit is refused
// whole, never booked to be shown cut.
TEST_F(DoOrderDishesTest, RefusesAmountsTheRepliesCannotCarry) {
  struct Case {
    const char* why;
    std::vector<DishSpec> dishes;
    const char* answer;  // line 2
    const char* total;   // the bill's total afterwards
  };
  const Case cases[] = {
      // 1000 for 0.003 of a portion: the price is 333333.33, 9 characters.
      {"a price that just fits",
       {Dish("02102").Price("0").Added("1000").Qty("0.003")},
       "点菜成功!",
       "1000"},
      {"a price one character over",
       {Dish("02102").Price("0").Added("9999").Qty("0.007")},
       "02102 单价 1428428.57 超出 9 位,不能点菜.",
       "1000"},
      // The demo rounds to 0.1, half up: 99999.94 is due as 99999.90.
      {"a bill that just fits",
       {Dish("02101").Price("98999.94")},
       "点菜成功!",
       "99999.94"},
      {"a bill one fen over, due as 100000.00",
       {Dish("02101").Price("0.01")},
       "A001 应收 100000.00 超出 8 位,不能点菜.",
       "99999.94"},
      {"a bill over",
       {Dish("02101").Price("0.06")},
       "A001 账单合计 100000.00 超出 8 位,不能点菜.",
       "99999.94"},
      {"a line one fen over",
       {Dish("02102").Price("100000")},
       "02102 点菜金额 100000.00 超出 8 位,不能点菜.",
       "99999.94"},
      {"99999 cucumbers at 12.50, after a line that fits",
       {Dish("02102").Price("0"), Dish("01101").Qty("99999")},
       "01101 点菜金额 1249987.50 超出 8 位,不能点菜.",
       "99999.94"},
  };
  // Each case gets its own key, 15:02:10, 15:02:11 and so on, so none is answered as a repeat. The
  // cases build on one bill, whose total carries over from case to case.
  int key = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::size_t lines_before = BillLines().size();
    const std::string guid = Bill("A001").AsText("Bill_Guidcode");
    const Lines answer = Order(c.dishes, "15:02:" + std::to_string(10 + key++));
    ASSERT_EQ(answer.size(), 2u);
    EXPECT_EQ(answer[1], c.answer);
    EXPECT_EQ(Bill("A001").AsMoney("TotalMealMoney"), Yuan(c.total));
    if (answer[1] != "点菜成功!") {
      EXPECT_EQ(BillLines().size(), lines_before);  // nothing of it booked
      EXPECT_EQ(Bill("A001").AsText("Bill_Guidcode"), guid);
    }
  }
}

// The bill's total as the precision mode rounds it when the bill is
// totalled must fit the 8 characters too, at the edges of each mode: the
// mode as the database holds it at the order, a setting changed while the
// back-end runs included.
TEST_F(DoOrderDishesTest, RefusesABillWhoseRoundedTotalCannotBeCarried) {
  struct Case {
    int mode;
    const char* desk;
    const char* price;
    const char* answer;  // line 2
  };
  // For each precision mode, one price rounds within 8 characters and, for modes 1 and 5, one is
  // carried to 100000.00. Each case uses its own desk so the totals never add up.
  const Case cases[] = {
      {1, "A001", "99999.49", "点菜成功!"},
      {1, "A002", "99999.5", "A002 应收 100000.00 超出 8 位,不能点菜."},
      {5, "A003", "99999", "点菜成功!"},
      {5, "A012", "99999.01", "A012 应收 100000.00 超出 8 位,不能点菜."},
      {3, "B001", "99999.99", "点菜成功!"},
      {7, "B002", "99999.99", "点菜成功!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desk);
    // The mode is changed in the database only, without reloading the switches, so the order must
    // read it when it books.
    f_->Open().Execute("UPDATE H_S_CheckPrecision SET PrecisionNum = ?",
                       {c.mode});
    if (std::string(c.desk) != "A001") {
      ASSERT_EQ(BackEndFixture::Text(f_->OpenTable("1", c.desk, 2, "0001"))[1],
                "开台成功!");
    }
    const Lines answer =
        Order({Dish("02101").Price(c.price)}, std::nullopt, c.desk);
    ASSERT_EQ(answer.size(), 2u);
    EXPECT_EQ(answer[1], c.answer);
    const bool booked = answer[1] == "点菜成功!";
    EXPECT_EQ(Bill(c.desk).AsMoney("TotalMealMoney"),
              booked ? Yuan(c.price) : Yuan("0"));
    EXPECT_EQ(Rows("SELECT * FROM H_C_BillDetail WHERE Table_ID = '" +
                   std::string(c.desk) + "'")
                  .size(),
              booked ? 1u : 0u);
  }
}

TEST_F(DoOrderDishesTest, BooksAFiveCharacterDeskOnItsOwnBill) {
  {
    auto conn = f_->Open();
    // Adds the five-character desk A0012. Its order must not land on A001's bill, whose code is a
    // prefix of it.
    db::AddWideDemoTable(conn);
  }
  ASSERT_EQ(BackEndFixture::Text(f_->OpenTable("1", "A0012", 2, "0001"))[1],
            "开台成功!");
  const std::string bill_12 = Bill("A0012").AsText("Bill_ID");
  EXPECT_EQ(Order({Dish("02101")}, kKey, "A0012")[1], "点菜成功!");
  ASSERT_EQ(BillLines().size(), 1u);
  EXPECT_EQ(BillLines()[0].AsText("Bill_ID"), bill_12);
  EXPECT_EQ(BillLines()[0].AsText("Table_ID"), "A0012");
  EXPECT_EQ(Bill("A001").AsMoney("TotalMealMoney"), Yuan("0"));
  EXPECT_EQ(Bill("A0012").AsMoney("TotalMealMoney"), Yuan("38"));
}

// A long order, written in several batches, keeps every line, member line
// and print row, numbered in the order of the request; a bad last line
// leaves nothing of it. On SQLite and PostgreSQL.
TEST_F(DoOrderDishesTest, BooksALongOrderInTheOrderOfItsLines) {
  // Four bill lines and one member line, forty times over.
  std::vector<DishSpec> order;
  // Each round has five request lines: four bill lines and one member, 200 lines in all.
  for (int i = 0; i < 40; ++i) {
    order.push_back(Dish("02101"));
    order.push_back(Dish("03101").Qty("2"));
    order.push_back(Dish("05001").Unit("套").Marker("M").Price("88"));
    order.push_back(Dish("02101").Marker("1").Price("0"));
    order.push_back(Dish("04102").Unit("瓶"));
  }
  const char* const bill_dishes[] = {"02101", "03101", "05001", "04102"};
  // `Start` replaces the fixture for each backend. When PostgreSQL cannot be provided, `f_` is
  // null and the loop moves on.
  for (const Backend backend : {Backend::kSqlite, Backend::kPostgresql}) {
    SCOPED_TRACE(backend == Backend::kSqlite ? "SQLite" : "PostgreSQL");
    Start(backend);
    if (!f_) continue;
    auto refused = order;
    refused.push_back(Dish("09999"));
    // A bad line after 200 good ones leaves no bill line and no print row.
    EXPECT_EQ(Order(refused)[1], "09999 份 菜式编码或单位错误.");
    EXPECT_TRUE(BillLines().empty());
    EXPECT_TRUE(PrintRows().empty());

    ASSERT_EQ(Order(order)[1], "点菜成功!");
    const auto lines = Rows("SELECT * FROM H_C_BillDetail ORDER BY ID");
    ASSERT_EQ(lines.size(), 160u);
    Money total;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      SCOPED_TRACE(i);
      // Read in insert order by ID, the bill lines are numbered 1 to 160 and follow the request's
      // order.
      EXPECT_EQ(lines[i].AsInt("Dish_OrderID"), static_cast<int>(i) + 1);
      EXPECT_EQ(lines[i].AsText("Dish_ID"), bill_dishes[i % 4]);
      total += lines[i].AsMoney("Dish_SubTotal");
    }
    const auto members = Rows("SELECT * FROM H_C_BillGroupDetail ORDER BY ID");
    ASSERT_EQ(members.size(), 40u);
    for (std::size_t i = 0; i < members.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(members[i].AsInt("Dish_OrderID"), 1);
      // Each set meal is the third bill line of its round, so its number is i × 4 + 3, and its one
      // member is numbered 1.
      EXPECT_EQ(members[i].AsInt("ParentDish_OrderID"),
                static_cast<int>(i) * 4 + 3);
      EXPECT_EQ(members[i].AsText("Dish_GUIDCode"),
                lines[i * 4 + 2].AsText("Dish_GUIDCode"));
    }
    const auto prints = PrintRows();
    // 160 bill lines plus 40 members give 200 print rows.
    ASSERT_EQ(prints.size(), 200u);
    int group_rows = 0;
    for (const Row& row : prints) {
      if (row.AsText("Dish_GroupName") == "双人套餐") {
        ++group_rows;
        EXPECT_EQ(row.AsText("Dish_ID"), "02101");
      }
    }
    EXPECT_EQ(group_rows, 40);
    EXPECT_EQ(Bill("A001").AsMoney("TotalMealMoney"), total);
    EXPECT_EQ(Bill("A001").AsInt("DishCount"), 160);
  }
}

TEST_F(DoOrderDishesTest, PrintsTheKitchenTicket) {
  ASSERT_EQ(Order({Dish("02101").Qty("2").Flavours("1").Wait()})[1],
            "点菜成功!");
  const Row line = BillLines().at(0);
  // The ticket's time is taken from the booked line's order time, so the expected text matches
  // whenever the test runs.
  const std::string time =
      FormatShortDateTime(ToCivil(line.AsDateTime("Dish_OrderTime")), false);
  // A rule of 42 dashes separates the ticket's blocks.
  const std::string rule(42, '-');
  const std::string want =
      "\x1b@\x1b!\x30    千味小馆点单\r\n"
      "\x1b!\x30    A001[大厅1号]\r\n"
      "\x1b@\r\n"
      "单号:" +
      bill_id_ + "    时间:" + time + "\r\n" + rule +
      "\r\n"
      "人数:4 服务:0001 操作:0001 \r\n" +
      rule +
      "\r\n"
      "         项目名称            规 格    数量\r\n"
      "宫保鸡丁" +
      std::string(17, ' ') + "       份" +
      "       2\r\n"
      "    等叫；\r\n"
      "    口味:不辣\r\n"
      "\x1b@" +
      rule +
      "\r\n"
      "订餐电话:0571-88886666\r\n"
      " \r\n \r\n \r\n \r\n"
      "\x1dV\x42\x10\r\n";
  ASSERT_EQ(f_->PrintJobs().size(), 1u) << f_->request_log().text();
  EXPECT_EQ(f_->PrintJobs()[0], platform::text::ToGbk(want).bytes());
  // The log records that handset 1 printed to its counter's printer.
  EXPECT_NE(f_->request_log().text().find("1 打印到手持隶属款台出单PXQT."),
            std::string::npos)
      << f_->request_log().text();

  // A further order is titled 加单.
  ASSERT_EQ(Order({Dish("03101")}, "15:05:00")[1], "点菜成功!");
  // A second order prints a second ticket whose title reads 加单 instead of 点单.
  ASSERT_EQ(f_->PrintJobs().size(), 2u);
  EXPECT_EQ(
      f_->PrintJobs()[1].rfind(
          platform::text::ToGbk("\x1b@\x1b!\x30    千味小馆加单\r\n").bytes(),
          0),
      0u);
}

TEST_F(DoOrderDishesTest, APrinterThatFailsIsLoggedAndTheOrderStands) {
  {
    auto conn = f_->Open();
    conn.Execute(
        "UPDATE H_B_Table SET HandsetPort = 'KITCHEN9' WHERE Table_ID = "
        "'A001'");
  }
  platform::print::PrinterMap map;
  // The printer map refuses KITCHEN9, the port set on A001, so printing fails only after the order
  // is committed.
  map.SetRefused("KITCHEN9", "no such printer");
  f_->SetPrinterMap(std::move(map));
  EXPECT_EQ(Order({Dish("02101")})[1], "点菜成功!");
  EXPECT_EQ(BillLines().size(), 1u);
  // The failure is logged with the printer's name, and the bill line stays booked.
  EXPECT_NE(f_->request_log().text().find("KITCHEN9 打印机未连接."),
            std::string::npos)
      << f_->request_log().text();
}

TEST_F(DoOrderDishesTest, PrintsNothingWhenTheTicketSwitchesAreOff) {
  {
    auto conn = f_->Open();
    // Switching off SB19 and SB20 stops the ticket. The switches are reloaded for the fixture to
    // see them.
    conn.Execute(
        "UPDATE H_S_Character SET Selected = 0 WHERE Character_ID "
        "IN ('SB19', 'SB20')");
    f_->data().switches = backoffice::common::LoadSystemFlags(conn);
  }
  EXPECT_EQ(Order({Dish("02101")})[1], "点菜成功!");
  // The kitchen print row is still written, but no print job is sent.
  EXPECT_EQ(PrintRows().size(), 1u);  // the kitchen queue still gets it
  EXPECT_TRUE(f_->PrintJobs().empty());
}

}  // namespace
}  // namespace backend
