/*
 * Tests the table commands end to end through BackEndFixture, once for each database backend. Each
 * test opens tables, orders dishes, and sends TC, ZS, CPCC, ZZCC, HT or BT requests built with
 * GateLineBuilder. It then checks the answer line and reads back the bill, detail, group, cancel,
 * print and history tables. Refusals and repeated requests are checked by comparing a Snapshot of
 * those tables taken before and after, so any stray write fails the test. A separate race test
 * runs a merge on a thread of its own against a checkout on PostgreSQL.
 */
#include "backend/commands/table_commands.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "backend/commands/back_end_fixture.h"
#include "backend/service/hand_set_list.h"
#include "backend/service/request_log.h"
#include "backend/service/run_list.h"
#include "backend/service/server_time.h"
#include "backoffice/common/data/demo_database.h"
#include "backoffice/common/data/scan_trades.h"
#include "platform/money/money_text.h"
#include "platform/print/raw_printer.h"
#include "platform/text/cp936.h"

namespace backend {
namespace {

using gate::GateLineBuilder;
using gate::GateRequest;
using gate::LineKind;
using platform::db::Backend;
using platform::db::Connection;
using platform::db::Row;
using platform::money::Money;
using testing::BackEndFixture;
using testing::Dish;
using testing::DishSpec;
using testing::OrderRequest;
using Lines = std::vector<std::string>;

// Parses a money literal written in the test; the text must parse, because the optional result is
// dereferenced without a check.
Money Yuan(const char* text) { return *platform::money::ParseMoney(text); }

// One dish line of a TC or ZS request.
struct Change {
  // Either the line's serial (its Dish_OrderID) or a dish code such as 02101, which the tests also
  // send; an unknown dish code gets its own refusal line.
  std::string serial;
  // Kept as text so the tests can send empty, non-numeric, zero, fractional, negated (as the
  // gateway sends) and positive quantities.
  std::string quantity;
  // A reason number such as 1 or 2, or a reason's text; it stays empty when the test gives none.
  std::string reason = "";
};

// With the request's key `key` on every line.
GateRequest DishesRequest(const std::string& code, const std::string& desk,
                          const std::vector<Change>& changes,
                          const std::string& terminal = "1",
                          const std::string& key = "16:00:00") {
  GateRequest request(code, terminal);
  for (const Change& change : changes) {
    GateLineBuilder line(code, LineKind::kDish);
    line.Set("desk", desk)
        .Set("serial", change.serial)
        .Set("quantity", change.quantity)
        .Set("reason", change.reason)
        .Set("uid", "PDA00001")
        .Set("order_key", key);
    request.Add(line);
  }
  return request;
}

// Builds a request whose only line after the header is one head line with the given named fields,
// the form CPCC, ZZCC, HT and BT read.
GateRequest HeadRequest(
    const std::string& code,
    const std::vector<std::pair<std::string, std::string>>& fields) {
  GateRequest request(code, "1");
  GateLineBuilder head(code, LineKind::kHead);
  for (const auto& [name, value] : fields) head.Set(name, value);
  request.Add(head);
  return request;
}

// Parameterized by Backend, so every TEST_P below runs once on SQLite and once on PostgreSQL.
class TableCommandsTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override { Start(); }
  // A fresh demo restaurant, 0001 logged on at handset 1.
  void Start() {
    f_ = BackEndFixture::Make(GetParam());
    // Make returns null when the PostgreSQL test database is not configured through QV_TEST_PG;
    // the test is then skipped with that message instead of failing.
    if (!f_) GTEST_SKIP() << "QV_TEST_PG is not set";
    ASSERT_EQ(BackEndFixture::Text(f_->Login("1", "0001", "1234"))[1],
              "1 登录成功");
  }

  void Open(const std::string& desk, int guests = 4) {
    // Asserts the exact success line, so later steps never run against a table that failed to
    // open.
    ASSERT_EQ(BackEndFixture::Text(f_->OpenTable("1", desk, guests, "0001"))[1],
              "开台成功!");
  }
  void Order(const std::string& desk, const std::vector<DishSpec>& dishes,
             const std::string& key = "15:00:00") {
    // Every order defaults to the same key. A test that orders twice on one table gives the second
    // order a key of its own, because a repeated key is answered as booked and adds nothing.
    ASSERT_EQ(
        BackEndFixture::Text(f_->Send(OrderRequest("1", desk, key, dishes)))[1],
        "点菜成功!");
  }
  std::string Send(const GateRequest& request) {
    // Checks that the answer has exactly two lines, the echoed header and one message. It returns
    // the message, or an empty string when the answer is short, so the caller's comparison fails
    // instead of reading past the end.
    const Lines answer = BackEndFixture::Text(f_->Send(request));
    EXPECT_EQ(answer.size(), 2u);
    // The request's header is GBK, so it is converted the same way BackEndFixture::Text converts
    // the answer before the two are compared.
    EXPECT_EQ(answer[0], platform::text::FromGbk(request.lines()[0]));
    return answer.size() < 2 ? "" : answer[1];
  }
  // A cancel or gift under `key`, by default a key of its own, as every
  // request of a handheld has.
  std::string Cancel(const std::vector<Change>& changes,
                     const std::string& desk = "A001",
                     const std::string& key = "") {
    return Send(DishesRequest("TC", desk, changes, "1", KeyOr(key)));
  }
  std::string Give(const std::vector<Change>& changes,
                   const std::string& desk = "A001",
                   const std::string& key = "") {
    return Send(DishesRequest("ZS", desk, changes, "1", KeyOr(key)));
  }
  std::string KeyOr(const std::string& key) {
    // Each call without a key makes a fresh one from the per-test counter: the first is 16101, the
    // second 16102. No two default requests therefore share an identity.
    return key.empty() ? "16" + std::to_string(100 + ++requests_) : key;
  }
  std::string Merge(const std::string& from, const std::string& into) {
    // The first desk is merged into the second.
    return Send(HeadRequest("BT", {{"desk", from}, {"into_desk", into}}));
  }
  std::string ChangeTable(const std::string& from, const std::string& to) {
    return Send(HeadRequest("HT", {{"desk", from}, {"new_desk", to}}));
  }

  Row Bill(const std::string& table) {
    // Takes the table's latest bill by Bill_ID, so after the table is opened again it reads the
    // new bill. The table must have a bill, because the row is dereferenced.
    return *f_->Open().QueryFirst(
        "SELECT * FROM H_C_BillInfo WHERE Table_ID = ? ORDER BY Bill_ID DESC",
        {table});
  }
  std::vector<Row> Rows(const std::string& select,
                        const platform::db::Params& params = {}) {
    return f_->Open().Query(select, params);
  }
  std::vector<Row> LinesOf(const std::string& table) {
    return Rows(
        "SELECT * FROM H_C_BillDetail WHERE Table_ID = ? ORDER BY Dish_OrderID",
        {table});
  }
  std::vector<Row> PrintRows(int type) {
    return Rows(
        "SELECT * FROM H_C_PrintDishDetail WHERE PrintType = ? ORDER BY ID",
        {type});
  }
  void Execute(const std::string& sql) { f_->Open().Execute(sql); }

  // Every row of the tables the commands write, as text: what "nothing
  // changed" compares.
  std::string Snapshot() {
    std::string text;
    for (const char* table :
         {"H_C_BillInfo", "H_C_BillDetail", "H_C_BillGroupDetail",
          "H_C_CancelDishDetail", "H_C_PrintDishDetail",
          "H_C_MergeChangeTableDishDetail"}) {
      text += std::string(table) + "\n";
      for (const Row& row :
           Rows(std::string("SELECT * FROM ") + table + " ORDER BY 1, 2, 3")) {
        for (std::size_t i = 0; i < row.size(); ++i) {
          text += row.AsText(i) + "|";
        }
        text += "\n";
      }
    }
    return text;
  }

  // Replaced by Start and reset by tests that loop over cases, so each case gets a fresh
  // restaurant.
  std::unique_ptr<BackEndFixture> f_;
  // Counts default keys made by KeyOr within one fixture.
  int requests_ = 0;
};

// TC ------------------------------------------------------------------------

TEST_P(TableCommandsTest, CancelsOneOfThreeThenTheRest) {
  Open("A001");
  Order("A001", {Dish("02101").Qty("3"), Dish("01101")});  // 3 x 38, 12.50
  const std::string guid = Bill("A001").AsText("Bill_Guidcode");
  // Marks the bill totalled so that the test can show the cancel clearing the mark.
  Execute("UPDATE H_C_BillInfo SET IfBillChecked = 1");

  // The gateway sends the quantity negated; the reason number 1 is a
  // known reason.
  EXPECT_EQ(Cancel({{"1", "-1", "1"}}, "A001", "16:00:07"), "退单成功！");
  // Cancelling 1 of the 3 at 38 leaves 2 on the line (76). The bill becomes 76 + 12.50 = 88.50
  // over two lines, with a new GUID and without its totalled mark.
  auto lines = LinesOf("A001");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].AsMoney("Dish_Amount"), Yuan("2"));
  EXPECT_EQ(lines[0].AsMoney("Dish_SubTotal"), Yuan("76"));
  EXPECT_EQ(lines[0].AsMoney("Dish_BusinessMoney"), Yuan("76"));
  Row bill = Bill("A001");
  EXPECT_NE(bill.AsText("Bill_Guidcode"), guid);
  EXPECT_FALSE(bill.AsBool("IfBillChecked"));
  EXPECT_EQ(bill.AsMoney("TotalMealMoney"), Yuan("88.5"));
  EXPECT_EQ(bill.AsMoney("BusinessMoney"), Yuan("88.5"));
  EXPECT_EQ(bill.AsInt("DishCount"), 2);

  // One type 30 print row for the one request line, carrying the quantity cancelled (1) and its
  // amount (38).
  auto printed = PrintRows(30);
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0].AsText("Dish_ID"), "02101");
  EXPECT_EQ(printed[0].AsText("Dish_Name"), "宫保鸡丁");
  EXPECT_EQ(printed[0].AsMoney("Dish_Amount"), Yuan("1"));
  EXPECT_EQ(printed[0].AsMoney("Dish_SubTotal"), Yuan("38"));
  EXPECT_EQ(printed[0].AsText("Waiter_Name"), "张三");
  EXPECT_EQ(printed[0].AsInt("Dish_CancelID"), 1);
  // The cancel row records the handset, the request's key as HandSetOrderTime and the bill it came
  // from.
  auto cancelled = Rows("SELECT * FROM H_C_CancelDishDetail ORDER BY ID");
  ASSERT_EQ(cancelled.size(), 1u);
  EXPECT_EQ(cancelled[0].AsMoney("Dish_Amount"), Yuan("1"));
  EXPECT_EQ(cancelled[0].AsMoney("Dish_ActualPay"), Yuan("38"));
  EXPECT_EQ(cancelled[0].AsText("HandSetID"), "1");
  EXPECT_EQ(cancelled[0].AsText("HandSetOrderTime"), "16:00:07");
  EXPECT_EQ(cancelled[0].AsText("Bill_ID"), bill.AsText("Bill_ID"));
  EXPECT_FALSE(cancelled[0].IsNull("CancelDishTime"));

  // The rest, as the back-end's older lines write it (positive), by the
  // dish code; the line goes.
  EXPECT_EQ(Cancel({{"02101", "2", "上错菜"}}), "退单成功！");
  // The remaining 2 are cancelled by dish code, so the line is deleted. The bill is left with only
  // the 12.50 dish, and the second cancel row's subtotal is 2 x 38 = 76.
  lines = LinesOf("A001");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].AsText("Dish_ID"), "01101");
  bill = Bill("A001");
  EXPECT_EQ(bill.AsMoney("TotalMealMoney"), Yuan("12.5"));
  EXPECT_EQ(bill.AsInt("DishCount"), 1);
  EXPECT_EQ(PrintRows(30).size(), 2u);
  cancelled = Rows("SELECT * FROM H_C_CancelDishDetail ORDER BY ID");
  ASSERT_EQ(cancelled.size(), 2u);
  EXPECT_EQ(cancelled[1].AsText("Dish_CancelReason"), "上错菜");
  EXPECT_EQ(cancelled[1].AsMoney("Dish_SubTotal"), Yuan("76"));
}

TEST_P(TableCommandsTest, CancelRefusalsChangeNothing) {
  Open("A001");
  Order("A001", {Dish("02101").Qty("3"), Dish("02104").Qty("0.5").Unit("斤")});
  // Handset 3 logs on as 0002, the operator whose missing cancel right the last case checks.
  ASSERT_EQ(BackEndFixture::Text(f_->Login("3", "0002", "5678"))[1],
            "1 登录成功");
  struct Case {
    std::vector<Change> changes;
    const char* want;
    std::string desk = "A001";
    std::string terminal = "1";
  };
  // Each case is refused and writes nothing. One quantity is zero, and empty or non-numeric
  // quantities are echoed as -1. Others ask for a fraction on a line that is not retail, or more
  // than was ordered. Two lines can also add up to more: 1 and then 3 of the 3 ordered make 4. The
  // rest name an unknown serial or dish code, a table that is not open, or an operator without the
  // right.
  const Case cases[] = {
      {{{"1", "0"}}, "0 退单数量不正确."},
      {{{"1", ""}}, "-1 退单数量不正确."},
      {{{"1", "x"}}, "-1 退单数量不正确."},
      {{{"1", "-0.5"}}, "1 不能零点."},
      {{{"1", "-4"}}, "1 退单数量大于点单数量."},
      {{{"9", "-1"}}, "9 流水号未找到."},
      {{{"09999", "-1"}}, "09999 点单中未找到."},
      // The first line would cancel: the second refuses, so neither does.
      {{{"1", "-1"}, {"7", "-1"}}, "7 流水号未找到."},
      {{{"1", "-1"}, {"1", "-3"}}, "1 退单数量大于点单数量."},
      {{{"1", "-1"}}, "A002 未开台,请开台后操作.", "A002"},
      {{{"1", "-1"}}, "0002 工号未设置 退菜 权限.", "A001", "3"},
  };
  const std::string before = Snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    GateRequest request = DishesRequest("TC", c.desk, c.changes);
    GateLines lines = request.lines();
    // DishesRequest always builds the header for terminal 1, so the header is replaced to send the
    // last case from handset 3.
    lines[0] = gate::GateRequest("TC", c.terminal).lines()[0];
    // Every case shares the default key 16:00:00 and still gets its own refusal, so a refused
    // request does not hold its key.
    const auto answer = BackEndFixture::Text(f_->Send(lines));
    ASSERT_EQ(answer.size(), 2u);
    EXPECT_EQ(answer[1], c.want);
    EXPECT_EQ(Snapshot(), before);
  }
  // A retail line cancels a fraction.
  Execute("UPDATE H_C_BillDetail SET Dish_IfRetail = 1 WHERE Dish_OrderID = 2");
  EXPECT_EQ(Cancel({{"2", "-0.2"}}), "退单成功！");
  EXPECT_EQ(LinesOf("A001")[1].AsMoney("Dish_Amount"), Yuan("0.3"));
}

// A cancel sent again (its answer was lost, or the back-end started again)
// is answered as booked by its identity and changes nothing, also once the
// table has the next guests' bill; another key or another handset is a
// cancel of its own.
TEST_P(TableCommandsTest, ACancelSentAgainCancelsOnce) {
  struct Case {
    const char* why;
    const char* quantity;  // of both sendings, of 3 ordered
    const char* terminal;  // of the second sending
    const char* key;
    bool restarted;  // nobody is logged on at the second sending
    bool new_bill;   // the bill was settled and the table opened again
    const char* want;
    const char* left;  // the quantity left on the last bill
    std::size_t cancels;
  };
  const Case cases[] = {
      {"sent again", "-1", "1", "16:00:07", false, false, "退单成功！", "2", 1},
      {"the line cancelled whole, sent again", "-3", "1", "16:00:07", false,
       false, "退单成功！", "", 1},
      {"sent again after a restart", "-1", "1", "16:00:07", true, false,
       "退单成功！", "2", 1},
      {"a new cancel after a restart", "-1", "1", "16:00:08", true, false,
       "请重新登陆后操作", "2", 1},
      {"another key", "-1", "1", "16:00:08", false, false, "退单成功！", "1",
       2},
      {"another handset", "-1", "2", "16:00:07", false, false, "退单成功！",
       "1", 2},
      // The next guests' line stays whole: the cancel was of the last bill.
      {"sent again on the next guests' bill", "-1", "1", "16:00:07", false,
       true, "退单成功！", "3", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Start();
    // Handset 2 logs on as well, so the another-handset case is sent from a handset that is logged
    // on.
    ASSERT_EQ(BackEndFixture::Text(f_->Login("2", "0001", "1234"))[1],
              "1 登录成功");
    Open("A001");
    Order("A001", {Dish("02101").Qty("3")});  // 3 x 38
    // The first sending goes out under key 16:00:07 from handset 1. The second sending below
    // reuses the same quantity and, depending on the case, the same key and handset.
    ASSERT_EQ(Cancel({{"1", c.quantity}}, "A001", "16:00:07"), "退单成功！");
    if (c.new_bill) {
      // Setting CurrentStatus to 1 stands for settling the bill. The table is then opened and
      // ordered again, so a repeat finds a new bill whose line of 3 must stay whole.
      Execute("UPDATE H_C_BillInfo SET CurrentStatus = 1");
      Open("A001");
      Order("A001", {Dish("02101").Qty("3")});
    }
    const std::string before = Snapshot();
    // ForgetLogins drops every logon. A repeat under a booked key is still answered as booked,
    // while a new key gets the log-on line.
    if (c.restarted) f_->ForgetLogins();

    EXPECT_EQ(Send(DishesRequest("TC", "A001", {{"1", c.quantity}}, c.terminal,
                                 c.key)),
              c.want);
    const Row bill = Bill("A001");
    const auto lines = Rows("SELECT * FROM H_C_BillDetail WHERE Bill_ID = ?",
                            {bill.AsText("Bill_ID")});
    // An empty left means the first sending cancelled the line whole, so the last bill has no
    // lines.
    if (*c.left == '\0') {
      EXPECT_TRUE(lines.empty());
    } else {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].AsMoney("Dish_Amount"), Yuan(c.left));
      // The bill total follows the quantity left at 38 a dish; for example, 2 left gives 76.
      EXPECT_EQ(bill.AsMoney("TotalMealMoney"), Yuan(c.left) * 38);
    }
    EXPECT_EQ(Rows("SELECT * FROM H_C_CancelDishDetail").size(), c.cancels);
    EXPECT_EQ(PrintRows(30).size(), c.cancels);
    // The full snapshot is compared only when the second sending was a repeat. A cancel of its own
    // writes a second cancel row and a second print row.
    if (c.cancels == 1) {
      EXPECT_EQ(Snapshot(), before);
    }
    // Drops the fixture before Start builds a fresh one for the next case.
    f_.reset();
  }
}

TEST_P(TableCommandsTest, CancellingASetMealTakesItsMembers) {
  Open("A001");
  // The set meal is marked M at 88, its two members are ordered with marker 1 at price 0, and
  // 01101 stands on its own.
  Order("A001", {Dish("05001").Unit("套").Marker("M").Price("88"),
                 Dish("02101").Marker("1").Price("0"),
                 Dish("03101").Marker("1").Price("0"), Dish("01101")});
  ASSERT_EQ(Rows("SELECT * FROM H_C_BillGroupDetail").size(), 2u);
  // Cancelling the set meal whole also removes both of its group rows and its members, leaving
  // only the 12.50 dish on the bill.
  EXPECT_EQ(Cancel({{"1", "-1"}}), "退单成功！");
  EXPECT_TRUE(Rows("SELECT * FROM H_C_BillGroupDetail").empty());
  ASSERT_EQ(LinesOf("A001").size(), 1u);
  EXPECT_EQ(Bill("A001").AsMoney("TotalMealMoney"), Yuan("12.5"));
}

// ZS ------------------------------------------------------------------------

TEST_P(TableCommandsTest, GivesTheWholeLineAndRefusesTakingAGiftBack) {
  Open("A001");
  Order("A001", {Dish("02101").Qty("3"), Dish("01101")});
  const std::string guid = Bill("A001").AsText("Bill_Guidcode");
  EXPECT_EQ(Give({{"1", "1", "2"}}), "赠送成功！");
  const auto lines = LinesOf("A001");
  EXPECT_TRUE(lines[0].AsBool("Dish_Statue_Free"));
  EXPECT_EQ(lines[0].AsMoney("Dish_SubTotal"), Yuan("114"));
  EXPECT_EQ(lines[0].AsMoney("Dish_ActualPay"), Yuan("0"));
  EXPECT_EQ(lines[0].AsText("AuthName"), "张三");
  EXPECT_EQ(lines[0].AsInt("Dish_CancelID"), 2);
  const Row bill = Bill("A001");
  EXPECT_NE(bill.AsText("Bill_Guidcode"), guid);
  EXPECT_EQ(bill.AsMoney("TotalMealMoney"), Yuan("126.5"));
  EXPECT_EQ(bill.AsMoney("ActualPay"), Yuan("0"));

  const std::string before = Snapshot();
  EXPECT_EQ(Give({{"2", "-1"}}), "2 不能取消赠送.");
  EXPECT_EQ(Give({{"2", "1"}, {"8", "1"}}), "8 流水号未找到.");
  EXPECT_EQ(Snapshot(), before);
  EXPECT_FALSE(LinesOf("A001")[1].AsBool("Dish_Statue_Free"));
}

// A gift sent again is answered as booked by its identity: the bill keeps
// its GUID, its total and its totalled mark.
TEST_P(TableCommandsTest, AGiftSentAgainChangesNothing) {
  Open("A001");
  Order("A001", {Dish("02101").Qty("3"), Dish("01101")});
  ASSERT_EQ(Give({{"1", "1", "2"}}, "A001", "16G1"), "赠送成功！");
  Execute("UPDATE H_C_BillInfo SET IfBillChecked = 1");  // totalled since
  const std::string before = Snapshot();
  // The same key 16G1 is answered as booked; the snapshot shows the bill kept its GUID and the
  // totalled mark set since.
  EXPECT_EQ(Give({{"1", "1", "2"}}, "A001", "16G1"), "赠送成功！");
  EXPECT_EQ(Snapshot(), before);
  // A gift of its own that also names a line not yet free gives it.
  EXPECT_EQ(Give({{"1", "1", "2"}, {"2", "1", "2"}}), "赠送成功！");
  EXPECT_TRUE(LinesOf("A001")[1].AsBool("Dish_Statue_Free"));
  // A gift of its own clears the totalled mark.
  EXPECT_FALSE(Bill("A001").AsBool("IfBillChecked"));
}

// CPCC, ZZCC ----------------------------------------------------------------

TEST_P(TableCommandsTest, HurriesOneDishOrTheWholeTable) {
  Open("A001");
  Order("A001", {Dish("02101"), Dish("01101")});
  Execute("UPDATE H_C_BillInfo SET IfBillChecked = 1");  // still hurried
  const std::string guid = Bill("A001").AsText("Bill_Guidcode");
  EXPECT_EQ(Send(HeadRequest("CPCC", {{"desk", "A001"}, {"serial", "2"}})),
            "催菜成功！");
  // An unknown serial is refused with the serial echoed back.
  EXPECT_EQ(Send(HeadRequest("CPCC", {{"desk", "A001"}, {"serial", "5"}})),
            "5 流水号未找到.");
  EXPECT_EQ(Send(HeadRequest("ZZCC", {{"desk", "A001"}, {"uid", "PDA1"}})),
            "整桌催菜完成！");
  const auto lines = LinesOf("A001");
  EXPECT_EQ(lines[0].AsInt("HurryDishTimes"), 1);
  EXPECT_EQ(lines[1].AsInt("HurryDishTimes"), 2);
  const auto printed = PrintRows(3);
  ASSERT_EQ(printed.size(), 3u);
  std::multiset<std::string> dishes;
  for (const Row& row : printed) dishes.insert(row.AsText("Dish_ID"));
  EXPECT_EQ(dishes.count(lines[1].AsText("Dish_ID")), 2u);
  EXPECT_EQ(dishes.count(lines[0].AsText("Dish_ID")), 1u);
  EXPECT_EQ(Bill("A001").AsText("Bill_Guidcode"), guid);

  Open("A002");
  // An open table with no lines still gets the completion line, while a table that is not open is
  // refused.
  EXPECT_EQ(Send(HeadRequest("ZZCC", {{"desk", "A002"}})), "整桌催菜完成！");
  EXPECT_EQ(Send(HeadRequest("ZZCC", {{"desk", "A003"}})),
            "A003 未开台,请开台后操作.");
}

// HT ------------------------------------------------------------------------

TEST_P(TableCommandsTest, ChangesTheTableWithItsHallAndHistory) {
  Open("A001");
  // A set meal with one member, plus a dish on its own, so that both group rows and detail lines
  // have to follow the move.
  Order("A001", {Dish("05001").Unit("套").Marker("M").Price("88"),
                 Dish("02101").Marker("1").Price("0"), Dish("01101")});
  const Row before = Bill("A001");
  EXPECT_EQ(ChangeTable("A001", "B001"), "换台成功！");
  const Row bill = Bill("B001");
  // The bill keeps its Bill_ID, gets a new GUID and takes the new table's name, type and hall,
  // while staying open.
  EXPECT_EQ(bill.AsText("Bill_ID"), before.AsText("Bill_ID"));
  EXPECT_NE(bill.AsText("Bill_Guidcode"), before.AsText("Bill_Guidcode"));
  EXPECT_EQ(bill.AsText("Table_Name"), "福满厅");
  EXPECT_EQ(bill.AsInt("Table_Type"), 2);
  EXPECT_EQ(bill.AsInt("Hall_ID"), 2);
  EXPECT_EQ(bill.AsInt("CurrentStatus"), 0);
  for (const Row& line : Rows("SELECT * FROM H_C_BillDetail")) {
    EXPECT_EQ(line.AsText("Table_ID"), "B001");
    EXPECT_EQ(line.AsInt("Hall_ID"), 2);
  }
  for (const Row& member : Rows("SELECT * FROM H_C_BillGroupDetail")) {
    EXPECT_EQ(member.AsText("Table_Name"), "福满厅");
  }
  // The history rows carry OperType 1 with the old and new table and hall, the former table, and
  // the dish name; the first row by serial is the set meal.
  const auto history = Rows(
      "SELECT * FROM H_C_MergeChangeTableDishDetail ORDER BY "
      "Dish_OrderID");
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].AsInt("OperType"), 1);
  EXPECT_EQ(history[0].AsText("OldTable_ID"), "A001");
  EXPECT_EQ(history[0].AsInt("OldHall_ID"), 1);
  EXPECT_EQ(history[0].AsText("NewTable_ID"), "B001");
  EXPECT_EQ(history[0].AsInt("NewHall_ID"), 2);
  EXPECT_EQ(history[0].AsText("FormerTable_ID"), "A001");
  EXPECT_EQ(history[0].AsText("Dish_Name"), "双人套餐");
  // A single type 6 print row for the whole move, naming the old table, the new one and the new
  // hall.
  const auto printed = PrintRows(6);
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0].AsText("Table_ID"), "A001");
  EXPECT_EQ(printed[0].AsText("newtable_id"), "B001");
  EXPECT_EQ(printed[0].AsInt("Hall_ID"), 2);
  EXPECT_EQ(printed[0].AsText("Bill_ID"), bill.AsText("Bill_ID"));

  // A001 is opened again so the refusals see it open. Each of these is refused and changes
  // nothing: moving onto an open table or onto itself, moving a table that is not open, and moving
  // to an unknown table or to one whose UseState is 3.
  Open("A001");
  const std::string unchanged = Snapshot();
  EXPECT_EQ(ChangeTable("A001", "B001"), "B001 已开台,不能换台操作.");
  EXPECT_EQ(ChangeTable("A001", "A001"), "A001 已开台,不能换台操作.");
  EXPECT_EQ(ChangeTable("A003", "A002"), "A003 未开台,请开台后操作.");
  EXPECT_EQ(ChangeTable("A001", "Z09"), "Z09 换台失败,台号已被系统删除或停用.");
  Execute("UPDATE H_B_Table SET UseState = 3 WHERE Table_ID = 'A002'");
  EXPECT_EQ(ChangeTable("A001", "A002"),
            "A002 换台失败,台号已被系统删除或停用.");
  EXPECT_EQ(Snapshot(), unchanged);
}

// BT ------------------------------------------------------------------------

TEST_P(TableCommandsTest, MergesTheFirstDeskIntoTheSecondWhichKeepsItsBill) {
  Open("A001", 2);
  Order("A001", {Dish("05001").Unit("套").Marker("M").Price("88"),
                 Dish("02101").Marker("1").Price("0"), Dish("01101")});
  // Cancelling serial 2 leaves one cancel row, which must follow the merge to B001.
  ASSERT_EQ(Cancel({{"2", "-1"}}, "A001"), "退单成功！");
  // This second order needs a key of its own, because the default key is already booked on A001.
  Order("A001", {Dish("01101")}, "15:01:00");  // A: 88 + 12.50, serials 1, 3
  Open("B001", 3);
  Order("B001", {Dish("02101"), Dish("03101"), Dish("01101")});  // serials 1-3
  const Row a = Bill("A001");
  const Row b = Bill("B001");
  // A code payment claimed for A's settlement that failed.
  f_->Open().Execute(
      "INSERT INTO H_C_CodePayUse (OrderID, Bill_ID) VALUES ('P1', ?)",
      {a.AsText("Bill_ID")});

  // Line 2 reads "A001    B001": A001 is merged into B001.
  EXPECT_EQ(Merge("A001", "B001"), "并台成功!");
  // The claim goes with A's lines: the guest's payment settles B.
  EXPECT_EQ(f_->Open()
                .QueryFirst("SELECT Bill_ID FROM H_C_CodePayUse")
                ->AsText("Bill_ID"),
            b.AsText("Bill_ID"));
  // B keeps its Bill_ID and stays open with a new GUID. Its guests come to 2 + 3 = 5, its totals
  // and business money add A's, and it holds five lines.
  const Row merged = Bill("B001");
  EXPECT_EQ(merged.AsText("Bill_ID"), b.AsText("Bill_ID"));
  EXPECT_EQ(merged.AsInt("CurrentStatus"), 0);
  EXPECT_NE(merged.AsText("Bill_Guidcode"), b.AsText("Bill_Guidcode"));
  EXPECT_EQ(merged.AsInt("CustAmount"), 5);
  EXPECT_EQ(merged.AsMoney("TotalMealMoney"),
            a.AsMoney("TotalMealMoney") + b.AsMoney("TotalMealMoney"));
  EXPECT_EQ(merged.AsMoney("BusinessMoney"),
            a.AsMoney("BusinessMoney") + b.AsMoney("BusinessMoney"));
  EXPECT_EQ(merged.AsInt("DishCount"), 5);

  // A's bill is closed with status 2, no guests, a zero total and a new GUID.
  const Row closed = *f_->Open().QueryFirst(
      "SELECT * FROM H_C_BillInfo WHERE Bill_ID = ?", {a.AsText("Bill_ID")});
  EXPECT_EQ(closed.AsInt("CurrentStatus"), 2);
  EXPECT_EQ(closed.AsInt("CustAmount"), 0);
  EXPECT_EQ(closed.AsMoney("TotalMealMoney"), Money());
  EXPECT_NE(closed.AsText("Bill_Guidcode"), a.AsText("Bill_Guidcode"));

  // Every serial names one line; A's lines come after B's, its set meal's
  // member follows its parent.
  const auto lines = LinesOf("B001");
  ASSERT_EQ(lines.size(), 5u);
  std::set<std::int64_t> serials;
  for (const Row& line : lines) {
    serials.insert(line.AsInt("Dish_OrderID"));
    EXPECT_EQ(line.AsText("Bill_ID"), b.AsText("Bill_ID"));
  }
  // B's serials 1-3 stay, and A's lines are renumbered from 4, so A's set meal becomes serial 4
  // and its group row points at parent 4 on B's bill.
  EXPECT_EQ(serials, (std::set<std::int64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(lines[3].AsText("Dish_ID"), "05001");
  EXPECT_EQ(lines[3].AsText("FormerTable_ID"), "A001");
  EXPECT_EQ(lines[3].AsInt("Hall_ID"), 2);
  const auto members = Rows("SELECT * FROM H_C_BillGroupDetail");
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].AsInt("ParentDish_OrderID"), 4);
  EXPECT_EQ(members[0].AsText("Bill_ID"), b.AsText("Bill_ID"));
  const auto cancelled = Rows("SELECT * FROM H_C_CancelDishDetail");
  ASSERT_EQ(cancelled.size(), 1u);
  EXPECT_EQ(cancelled[0].AsText("Table_ID"), "B001");

  // The history rows carry OperType 0 and record both bills and both tables, with B's hall.
  const auto history = Rows(
      "SELECT * FROM H_C_MergeChangeTableDishDetail ORDER BY Dish_OrderID");
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].AsInt("OperType"), 0);
  EXPECT_EQ(history[0].AsText("Bill_ID"), b.AsText("Bill_ID"));
  EXPECT_EQ(history[0].AsText("FormerBill_ID"), a.AsText("Bill_ID"));
  EXPECT_EQ(history[0].AsText("OldTable_ID"), "A001");
  EXPECT_EQ(history[0].AsText("NewTable_ID"), "B001");
  EXPECT_EQ(history[0].AsInt("NewHall_ID"), 2);
  // A single type 7 print row for the merge, on B's bill, naming both tables.
  const auto printed = PrintRows(7);
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0].AsText("Bill_ID"), b.AsText("Bill_ID"));
  EXPECT_EQ(printed[0].AsText("Table_ID"), "A001");
  EXPECT_EQ(printed[0].AsText("newtable_id"), "B001");

  // A cancel and a hurry by serial now reach the right dish.
  EXPECT_EQ(Send(HeadRequest("CPCC", {{"desk", "B001"}, {"serial", "5"}})),
            "催菜成功！");
  EXPECT_EQ(LinesOf("B001")[4].AsInt("HurryDishTimes"), 1);
  EXPECT_EQ(LinesOf("B001")[4].AsText("Dish_ID"), "01101");
}

TEST_P(TableCommandsTest, MergeRefusalsChangeNothing) {
  Open("A001");
  Order("A001", {Dish("02101")});
  Open("B001");
  const std::string before = Snapshot();
  // Merging a desk into itself, or merging from or into a desk that is not open, is each refused
  // before anything is written.
  EXPECT_EQ(Merge("A001", "A001"), "并台失败,不能并入本桌台.");
  EXPECT_EQ(Merge("A002", "B001"), "A002未开台");
  EXPECT_EQ(Merge("A001", "B002"), "B002未开台");
  EXPECT_EQ(Snapshot(), before);
  // With CurrentStatus 10 the refusal depends on PayingCounterID: for 99 the answer is the
  // phone-request line, and for 2 it is the line naming counter 2. Both values are reset before
  // the snapshot is compared again.
  Execute(
      "UPDATE H_C_BillInfo SET CurrentStatus = 10, PayingCounterID = 99 "
      "WHERE Table_ID = 'A001'");
  EXPECT_EQ(Merge("A001", "B001"), "A001 由手机请求账单中,请确认解锁后操作.");
  Execute(
      "UPDATE H_C_BillInfo SET PayingCounterID = 2 WHERE Table_ID = 'A001'");
  EXPECT_EQ(Merge("A001", "B001"), "桌台 A001 正被 2号款台结帐,不能操作.");
  Execute(
      "UPDATE H_C_BillInfo SET CurrentStatus = 0, PayingCounterID = 0 WHERE "
      "Table_ID = 'A001'");
  EXPECT_EQ(Snapshot(), before);
  ASSERT_EQ(BackEndFixture::Text(f_->Login("3", "0002", "5678"))[1],
            "1 登录成功");
  GateLines lines =
      HeadRequest("BT", {{"desk", "A001"}, {"into_desk", "B001"}}).lines();
  // The header is replaced so that the merge comes from handset 3, whose operator 0002 lacks the
  // merge right.
  lines[0] = GateRequest("BT", "3").lines()[0];
  EXPECT_EQ(BackEndFixture::Text(f_->Send(lines))[1],
            "0002 工号未设置 合换桌 权限.");
  EXPECT_EQ(Snapshot(), before);

  // A counter's scan of A001 whose outcome is unknown keeps its bill where
  // the trade can still be asked and booked.
  {
    auto conn = f_->Open();
    const std::string bill =
        conn.QueryFirst(
                "SELECT Bill_ID FROM H_C_BillInfo WHERE Table_ID = "
                "'A001' AND CurrentStatus = 0")
            ->AsText("Bill_ID");
    // Opens a scan trade for FromUnits(300000) on A's open bill. The answer shows it as 30.00 and
    // names the trade number, and the merge is refused without touching the bill.
    const backoffice::common::ScanTrade trade =
        backoffice::common::OpenScanTrade(
            conn, bill, platform::money::Money::FromUnits(300000),
            conn.ServerClock(), 2);
    const std::string held = Snapshot();
    EXPECT_EQ(Merge("A001", "B001"),
              "A001并台失败,扫码收款 30.00 (交易号 " + trade.Trade_No +
                  ") 结果未知,请在款台扫码支付页按停止等待确认后再结账.");
    EXPECT_EQ(Snapshot(), held);
  }
}

// A bill's total, and its amount due as the collection rounds it, reach the
// handheld from at most 8 characters: a merge or a cancel that would leave a
// bill beyond them is refused with the line an order gets, and changes
// nothing; one that lowers a bill goes through, however high it still is.
TEST_P(TableCommandsTest, MergesAndCancelsLeaveNoBillTheHandheldCannotRead) {
  for (const char* desk : {"A001", "A002", "A003", "B001", "B002"}) Open(desk);
  // A001 + A002 make 120000.00, nine characters. A003 + B001 make 99999.50, which fits in 8, but
  // the amount due rounded to whole yuan, half up, is 100000.00, which does not.
  Order("A001", {Dish("02101").Price("60000")});
  Order("A002", {Dish("02101").Price("60000")});
  Order("A003", {Dish("02101").Price("50000")});
  Order("B001", {Dish("02101").Price("49999.5")});
  // B002: 100000.00 and a line below zero, as the counter may leave them.
  Order("B002", {Dish("02101").Price("90000"), Dish("01101")});
  // B002's lines become 100000 and -12.50, with the total set to 99987.50. Cancelling the negative
  // line would raise the bill to 100000.00, so that cancel is refused.
  Execute(
      "UPDATE H_C_BillDetail SET Dish_Price = -12.5, Dish_SubTotal = -12.5 "
      "WHERE Table_ID = 'B002' AND Dish_ID = '01101'");
  Execute(
      "UPDATE H_C_BillDetail SET Dish_Price = 100000, Dish_SubTotal = 100000 "
      "WHERE Table_ID = 'B002' AND Dish_ID = '02101'");
  Execute(
      "UPDATE H_C_BillInfo SET TotalMealMoney = 99987.5 WHERE Table_ID = "
      "'B002'");
  // Whole yuan, half up: set while the back-end runs.
  Execute("UPDATE H_S_CheckPrecision SET PrecisionNum = 1");
  const std::string before = Snapshot();
  EXPECT_EQ(Merge("A001", "A002"),
            "A002 账单合计 120000.00 超出 8 位,不能并台.");
  EXPECT_EQ(Merge("A003", "B001"), "B001 应收 100000.00 超出 8 位,不能并台.");
  EXPECT_EQ(Cancel({{"2", "-1"}}, "B002"),
            "B002 账单合计 100000.00 超出 8 位,不能退菜.");
  EXPECT_EQ(Snapshot(), before);

  // A bill already beyond (the counter raised a line) may come down.
  Execute(
      "UPDATE H_C_BillDetail SET Dish_Price = 12.5, Dish_SubTotal = 12.5 "
      "WHERE Table_ID = 'B002' AND Dish_ID = '01101'");
  EXPECT_EQ(Cancel({{"2", "-1"}}, "B002"), "退单成功！");
  EXPECT_EQ(Bill("B002").AsMoney("TotalMealMoney"), Yuan("100000"));
  // With PrecisionNum back to 0, the same merge goes through at 99999.50.
  Execute("UPDATE H_S_CheckPrecision SET PrecisionNum = 0");
  EXPECT_EQ(Merge("A003", "B001"), "并台成功!");
  EXPECT_EQ(Bill("B001").AsMoney("TotalMealMoney"), Yuan("99999.5"));
}

// DC ------------------------------------------------------------------------

TEST_P(TableCommandsTest, ARepeatedOrderLeavesTheBillAsItWas) {
  Open("A001");
  // The totalled mark is set after the first order, so the snapshot also shows that a repeat does
  // not clear it.
  Order("A001", {Dish("02101")}, "15:01:23");
  Execute("UPDATE H_C_BillInfo SET IfBillChecked = 1");
  const std::string before = Snapshot();
  // The second order reuses key 15:01:23; every written table, the totalled mark included, stays
  // as it was.
  Order("A001", {Dish("02101")}, "15:01:23");  // the same key again
  EXPECT_EQ(Snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Backends, TableCommandsTest,
    ::testing::Values(Backend::kSqlite, Backend::kPostgresql),
    [](const auto& info) {
      // Each instance is named after its backend, so a failure shows which database it ran on.
      return std::string(backoffice::common::testing::BackendName(info.param));
    });

// On PostgreSQL a merge and a settlement of the merged-away bill on another
// connection at once: one of them wins, the other is refused, no line is
// lost.
TEST(TableCommandsRaceTest, MergeAgainstASettlement) {
  // Four rounds, each on a fresh PostgreSQL fixture, so the two requests meet in more than one
  // interleaving.
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    auto f = BackEndFixture::Make(Backend::kPostgresql);
    if (!f) GTEST_SKIP() << "QV_TEST_PG is not set";
    ASSERT_EQ(BackEndFixture::Text(f->Login("1", "0001", "1234"))[1],
              "1 登录成功");
    for (const char* desk : {"A001", "B001"}) {
      ASSERT_EQ(BackEndFixture::Text(f->OpenTable("1", desk, 2, "0001"))[1],
                "开台成功!");
      ASSERT_EQ(BackEndFixture::Text(f->Send(
                    OrderRequest("1", desk, "12:00:00",
                                 {Dish("02101").Qty("2"), Dish("01101")})))[1],
                "点菜成功!");
    }
    // The merge runs with services of its own (the start-up data and the
    // handset list only read), on a connection of its own.
    RunList run_list{platform::core::SystemClock::Instance()};
    RequestLog request_log;
    ServerTime server_time;
    platform::print::RawPrinter printer{platform::print::PrinterMap()};
    HandlerServices services{f->data(),   f->hand_sets(), run_list,
                             request_log, server_time,    printer};
    std::string merge;
    std::thread merger([&] {
      GateLines lines =
          HeadRequest("BT", {{"desk", "A001"}, {"into_desk", "B001"}}).lines();
      DoMergeTables(services, GateCall{GateCode(lines), GateHeader(lines)},
                    lines);
      merge = platform::text::FromGbk(lines.at(1));
    });
    // Meanwhile the main thread settles A001 for 88.50, that is 2 x 38 + 12.50, through the
    // fixture.
    const auto pay = BackEndFixture::Text(f->Send(
        testing::CheckoutPayRequest("1", "A001", "88.5", {{"Cash", "88.5"}})));
    merger.join();
    const bool merged = merge == "并台成功!";
    const bool paid = pay.at(1) == "结账成功！";
    // Exactly one of the two must succeed; the message shows both answers when they do not differ.
    EXPECT_NE(merged, paid) << merge << " / " << pay.at(1);
    Connection conn = f->Open();
    // Each table ordered two lines, so four lines exist whichever request won. B001 holds all four
    // and 177.00 only when the merge won.
    EXPECT_EQ(conn.Query("SELECT ID FROM H_C_BillDetail").size(), 4u);
    const Row b =
        *conn.QueryFirst("SELECT * FROM H_C_BillInfo WHERE Table_ID = 'B001'");
    EXPECT_EQ(b.AsInt("DishCount"), merged ? 4 : 2);
    EXPECT_EQ(b.AsMoney("TotalMealMoney"), Yuan(merged ? "177" : "88.5"));
  }
}

}  // namespace
}  // namespace backend
