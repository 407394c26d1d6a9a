#include "backend/commands/login_commands.h"

#include <gtest/gtest.h>

#include <chrono>

#include "backend/commands/back_end_fixture.h"
#include "backend/commands/bill_number.h"
#include "backend/gate/request_identity.h"
#include "db/demo_data.h"
#include "gate/gate_answer.h"
#include "gate/gate_line_builder.h"
#include "gate/used_numbers.h"
#include "platform/text/gbk_text.h"

namespace backend {
namespace {

using platform::db::Backend;
using testing::BackEndFixture;
using Lines = std::vector<std::string>;

// Line 3 of an accepted login: the numbers booked for the handset.
std::string NumbersLine(std::int64_t running, std::int64_t gateway) {
  return BackEndFixture::Text({gate::UsedNumbersLine({running, gateway})})
      .front();
}

std::unique_ptr<BackEndFixture> Demo() {
  return BackEndFixture::Make(
      Backend::kSqlite, [](platform::db::Connection& c) {
        // An employee with a password and no rights at all.
        c.Execute(
            "INSERT INTO H_B_Employee (Emp_id, Emp_Name, passwords) "
            "VALUES ('0003', '王五', '0000')");
      });
}

TEST(DoLoginTest, RecordsTheEmployeeAtTheHandsetOnlyOnSuccess) {
  auto f = Demo();
  struct Case {
    const char* why;
    const char* terminal;
    const char* employee;
    const char* password;
    Lines answer;
    const char* operator_at_1;  // the handset list's operator of handset 1
  };
  const Case cases[] = {
      {"a wrong password",
       "1",
       "0001",
       "9999",
       {"DL   1", "0001登陆失败,工号或者密码错误."},
       ""},
      {"the password field is read trimmed",
       "1",
       "0001",
       "1234 ",
       {"DL   1", "1 登录成功", NumbersLine(0, 0)},
       "0001"},
      {"a later failure leaves the login in place",
       "1",
       "0002",
       "xxxx",
       {"DL   1", "0002登陆失败,工号或者密码错误."},
       "0001"},
      {"a wrong password of an employee without the right to open bills",
       "1",
       "0003",
       "9999",
       {"DL   1", "0003登陆失败,工号或者密码错误."},
       "0001"},
      {"a right password without the right to open bills",
       "1",
       "0003",
       "0000",
       {"DL   1", "0003登陆失败,0003 工号未设置 开单 权限."},
       "0001"},
      // Refused as a wrong password: no answer tells whether a waiter
      // number exists before the password is checked.
      {"an unknown employee",
       "1",
       "7777",
       "1234",
       {"DL   1", "7777登陆失败,工号或者密码错误."},
       "0001"},
      // The gateway takes a line 2 that begins with the word "1" for an
      // accepted login.
      {"an unknown employee numbered 1",
       "1",
       "1",
       "1234",
       {"DL   1", "1登陆失败,工号或者密码错误."},
       "0001"},
      {"a later login replaces the operator",
       "1",
       "0002",
       "5678",
       {"DL   1", "1 登录成功", NumbersLine(0, 0)},
       "0002"},
      // A handset the back-end does not serve is refused at its login, not
      // at its first order, whatever the password.
      {"a handset beyond the list",
       "9",
       "0001",
       "1234",
       {"DL   9", "0001登陆失败,9 手持设备超限!后台只有 4 台手持设备"},
       "0002"},
      {"a handset that is no number",
       "PDA",
       "0001",
       "1234",
       {"DL   PDA", "0001登陆失败,PDA 手持设备超限!后台只有 4 台手持设备"},
       "0002"},
      {"handset 0",
       "0",
       "0001",
       "9999",
       {"DL   0", "0001登陆失败,0 手持设备超限!后台只有 4 台手持设备"},
       "0002"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(
        BackEndFixture::Text(f->Login(c.terminal, c.employee, c.password)),
        c.answer);
    EXPECT_EQ(f->hand_sets().Row(1)->operator_id, c.operator_at_1);
  }
  EXPECT_EQ(f->hand_sets().Row(1)->device, "1");
  // The run list names the handset and never shows a password.
  bool saw_failure = false;
  for (const RunRow& row : f->run_list().rows()) {
    EXPECT_EQ(row.text.find("9999"), std::string::npos) << row.text;
    EXPECT_EQ(row.text.find("5678"), std::string::npos) << row.text;
    saw_failure =
        saw_failure ||
        (row.source == "1" && row.text == "0001 登陆失败,工号或者密码错误.");
  }
  EXPECT_TRUE(saw_failure);
}

// The gateway takes an answer whose line 2 begins with the word "1" for a
// login the back-end accepted: a refusal at handset 1 never begins with its
// number, and while the start-up data waits for the database the login says
// that, not that the handset is beyond a list not read yet.
// An accepted login tells the gateway the highest running number booked
// for its handset within the window and the highest number the gateway gave
// it since yesterday, so a registry restored from a backup (or made anew)
// goes on above them: never another handset's, a record past the window or
// a gateway's number of an earlier day (its key names that day).
TEST(DoLoginTest, TellsTheHighestNumbersBookedForTheHandset) {
  for (const Backend backend : {Backend::kSqlite, Backend::kPostgresql}) {
    auto f = BackEndFixture::Make(backend);
    if (!f) continue;  // no PostgreSQL server
    SCOPED_TRACE(backoffice::common::testing::BackendName(backend));
    platform::db::Connection conn = f->Open();
    const platform::db::DateTime now = conn.ServerClock();
    const auto day = std::chrono::days(1);
    const struct {
      int hand_set;
      const char* number;
      platform::db::DateTime booked;
    } records[] = {
        {1, "9", now},
        {1, "12", now - 20 * day},  // numbered by value, not as text
        {1, "G40", now},            // the gateway's numbers
        {1, "G9", now - day},
        {1, "G400", now - 2 * day},
        {2, "77", now},                                     // another handset's
        {1, "900", now - (kIdentityWindowDays + 2) * day},  // past the window
    };
    for (const auto& r : records) {
      RecordBookedRequest(conn,
                          {r.hand_set, DayText(DayOf(r.booked)), r.number},
                          {"DC", "x", "B", {"点菜成功!"}}, r.booked);
    }
    EXPECT_EQ(BackEndFixture::Text(f->Login("1", "0001", "1234")),
              (Lines{"DL   1", "1 登录成功", NumbersLine(12, 40)}));
    EXPECT_EQ(BackEndFixture::Text(f->Login("3", "0001", "1234")),
              (Lines{"DL   3", "1 登录成功", NumbersLine(0, 0)}));
  }
}

TEST(DoLoginTest, ARefusalNeverReadsAsASuccessAtTheGateway) {
  struct Case {
    const char* why;
    bool loaded;
    const char* answer;  // line 2
  };
  const Case cases[] = {
      {"the database has not answered yet", false,
       "0001登陆失败,数据库未连接,请稍后再登录."},
      {"a database without handsets", true,
       "0001登陆失败,1 手持设备超限!后台只有 0 台手持设备"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    auto f = Demo();
    f->data().loaded = c.loaded;
    f->hand_sets().Reset({});
    const GateLines answer = f->Login("1", "0001", "1234");
    EXPECT_EQ(BackEndFixture::Text(answer), (Lines{"DL   1", c.answer}));
    EXPECT_FALSE(gate::IsSuccessAnswer("DL", answer));
    ASSERT_FALSE(f->run_list().rows().empty());
    EXPECT_EQ(f->run_list().rows().back().text.rfind(c.answer, 0), 0u)
        << f->run_list().rows().back().text;
  }
}

TEST(DoLoginTest, ADatabaseFailureIsAnsweredAsAFailedLogin) {
  auto f = Demo();
  f->data().connection.data_source = (f->dir() / "no" / "such.db").string();
  const Lines answer = BackEndFixture::Text(f->Login("1", "0001", "1234"));
  ASSERT_EQ(answer.size(), 2u);
  EXPECT_EQ(answer[0], "DL   1");
  EXPECT_EQ(answer[1].rfind("0001登陆失败,", 0), 0u) << answer[1];
  EXPECT_TRUE(f->hand_sets().Row(1)->operator_id.empty());
}

class DoOpenTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f_ = Demo();
    ASSERT_EQ(BackEndFixture::Text(f_->Login("1", "0001", "1234"))[1],
              "1 登录成功");
  }
  std::vector<platform::db::Row> OpenBills(const std::string& table) {
    auto conn = f_->Open();
    return conn.Query(
        "SELECT * FROM H_C_BillInfo WHERE Table_ID = ? AND CurrentStatus = 0",
        {table});
  }
  std::unique_ptr<BackEndFixture> f_;
};

TEST_F(DoOpenTableTest, OpensABillAndUpdatesItTheSecondTime) {
  EXPECT_EQ(BackEndFixture::Text(f_->OpenTable("1", "A001", 4, "0001")),
            (Lines{"KT   1", "开台成功!"}));
  auto bills = OpenBills("A001");
  ASSERT_EQ(bills.size(), 1u);
  const platform::db::Row& bill = bills[0];
  auto conn = f_->Open();
  const std::string today = BillNumberText(conn.ServerClock(), 1);
  EXPECT_EQ(bill.AsText("Bill_ID"), today);  // the day's first bill
  EXPECT_EQ(bill.AsText("formerBill_ID"), today);
  EXPECT_EQ(bill.AsInt("CurrentStatus"), 0);
  EXPECT_EQ(bill.AsInt("DisCountRate"), 100);
  EXPECT_EQ(bill.AsInt("Bill_Type"), 0);
  EXPECT_EQ(bill.AsInt("CustAmount"), 4);
  EXPECT_EQ(bill.AsInt("Hall_ID"), 1);
  EXPECT_EQ(bill.AsText("Table_Name"), "大厅1号");
  EXPECT_EQ(bill.AsText("BranchID"), "01");
  EXPECT_EQ(bill.AsText("handSetID"), "1");
  EXPECT_EQ(bill.AsText("Bill_Guidcode").size(), 38u);
  // An empty waiter field: the inputer serves.
  EXPECT_EQ(bill.AsText("Waiter_ID"), "0001");
  EXPECT_EQ(bill.AsText("Waiter_Name"), "张三");
  EXPECT_EQ(bill.AsText("Inputer_Name"), "张三");
  EXPECT_EQ(bill.AsText("OrderDishs_ID"), "0001");
  const auto rule = conn.QueryFirst(
      "SELECT * FROM H_S_MaxIDRule WHERE ProName = 'BillID' AND BillID = 1 "
      "AND Code = ?",
      {today});
  EXPECT_TRUE(rule.has_value());

  // The same table again: the open bill gets the new head.
  EXPECT_EQ(BackEndFixture::Text(f_->OpenTable("1", "A001", 6, "0002", "0001")),
            (Lines{"KT   1", "开台成功!"}));
  bills = OpenBills("A001");
  ASSERT_EQ(bills.size(), 1u);
  EXPECT_EQ(bills[0].AsText("Bill_ID"), today);
  EXPECT_EQ(bills[0].AsInt("CustAmount"), 6);
  EXPECT_EQ(bills[0].AsText("Inputer_ID"), "0002");
  EXPECT_EQ(bills[0].AsText("Inputer_Name"), "李四");
  EXPECT_EQ(bills[0].AsText("Waiter_ID"), "0001");
}

TEST_F(DoOpenTableTest, ADeskIsReadAtItsFullWidth) {
  {
    auto conn = f_->Open();
    db::AddWideDemoTable(conn);
  }
  EXPECT_EQ(BackEndFixture::Text(f_->OpenTable("1", "A0012", 2, "0001"))[1],
            "开台成功!");
  EXPECT_EQ(OpenBills("A0012").size(), 1u);
  EXPECT_TRUE(OpenBills("A001").empty());  // never the desk cut to four
  // The next bill of the day follows the first.
  EXPECT_EQ(BackEndFixture::Text(f_->OpenTable("1", "A001", 2, "0001"))[1],
            "开台成功!");
  EXPECT_EQ(std::stoll(OpenBills("A001")[0].AsText("Bill_ID")),
            std::stoll(OpenBills("A0012")[0].AsText("Bill_ID")) + 1);
}

TEST_F(DoOpenTableTest, ReadsTheInputerFromColumnEightOfANarrowLine) {
  // Guests in 6-7 and the inputer from column 8, as older gateways write.
  const GateLines request = {platform::text::GbkText("KT   1"),
                             platform::text::GbkText("A002 4 0002"),
                             platform::text::GbkText("")};
  EXPECT_EQ(BackEndFixture::Text(f_->Send(request)),
            (Lines{"KT   1", "开台成功!"}));
  const auto bills = OpenBills("A002");
  ASSERT_EQ(bills.size(), 1u);
  EXPECT_EQ(bills[0].AsText("Inputer_ID"), "0002");
  EXPECT_EQ(bills[0].AsInt("CustAmount"), 4);
}

TEST_F(DoOpenTableTest, RefusesWithoutEffect) {
  {
    auto conn = f_->Open();
    conn.Execute("UPDATE H_B_Table SET UseState = 3 WHERE Table_ID = 'A003'");
  }
  struct Case {
    const char* why;
    const char* terminal;
    const char* desk;
    const char* inputer;
    Lines answer;
  };
  const Case cases[] = {
      {"a handset where nobody logged on",
       "2",
       "A002",
       "0001",
       {"KT   2", "请重新登陆后操作"}},
      {"a handset outside the list",
       "5",
       "A002",
       "0001",
       {"KT   5", "5 手持设备超限!"}},
      {"no handset number",
       "PDA",
       "A002",
       "0001",
       {"KT   PDA", "PDA 手持设备超限!"}},
      {"an inputer without the right",
       "1",
       "A002",
       "0003",
       {"KT   1", "0003 工号未设置 开单 权限."}},
      {"a table out of use",
       "1",
       "A003",
       "0001",
       {"KT   1", "A003 开台失败,台号已被系统删除或停用."}},
      {"an unknown table",
       "1",
       "Z999",
       "0001",
       {"KT   1", "Z999 开台失败,台号已被系统删除或停用."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(
        BackEndFixture::Text(f_->OpenTable(c.terminal, c.desk, 2, c.inputer)),
        c.answer);
  }
  auto conn = f_->Open();
  EXPECT_TRUE(conn.Query("SELECT * FROM H_C_BillInfo").empty());
}

// The failure under the header alone: nothing of the request's lines reaches
// the handheld.
TEST_F(DoOpenTableTest, AFailureIsAnsweredUnderTheHeaderAlone) {
  f_->data().connection.data_source = (f_->dir() / "no" / "such.db").string();
  const auto request = testing::OpenTableRequest("1", "A001", 2, "0001");
  EXPECT_EQ(BackEndFixture::Text(f_->Send(request)),
            (Lines{"KT   1", "A001开台失败,数据库未连接,请稍后再操作."}));
}

TEST_F(DoOpenTableTest, EditTableHeadChangesGuestsAndAGivenWaiter) {
  ASSERT_EQ(BackEndFixture::Text(f_->OpenTable("1", "A012", 2, "0001"))[1],
            "开台成功!");
  struct Case {
    const char* why;
    const char* terminal;
    const char* desk;
    int guests;
    const char* waiter;
    Lines answer;
    int want_guests;
    const char* want_waiter;
  };
  const Case cases[] = {
      {"guests and waiter",
       "1",
       "A012",
       8,
       "0002",
       {"XGTT", "修改台头成功!"},
       8,
       "0002"},
      {"an empty waiter changes only the guests",
       "1",
       "A012",
       5,
       "",
       {"XGTT", "修改台头成功!"},
       5,
       "0002"},
      {"a table without an open bill",
       "1",
       "A001",
       3,
       "0001",
       {"XGTT", "A001未开台,修改台头失败."},
       5,
       "0002"},
      {"a handset where nobody logged on",
       "3",
       "A012",
       9,
       "",
       {"XGTT 3", "请重新登陆后操作"},
       5,
       "0002"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(BackEndFixture::Text(f_->Send(testing::EditTableHeadRequest(
                  c.terminal, c.desk, c.guests, c.waiter))),
              c.answer);
    const auto bills = OpenBills("A012");
    ASSERT_EQ(bills.size(), 1u);
    EXPECT_EQ(bills[0].AsInt("CustAmount"), c.want_guests);
    EXPECT_EQ(bills[0].AsText("Waiter_ID"), c.want_waiter);
  }
  // An operator without the right to open bills.
  ASSERT_EQ(BackEndFixture::Text(f_->Login("2", "0002", "5678"))[1],
            "1 登录成功");
  {
    auto conn = f_->Open();
    conn.Execute(
        "DELETE FROM H_S_Privilege WHERE OperateID = '0002' AND "
        "ModuleID = '0300'");
  }
  EXPECT_EQ(BackEndFixture::Text(
                f_->Send(testing::EditTableHeadRequest("2", "A012", 1, ""))),
            (Lines{"XGTT", "0002 工号未设置 开单 权限."}));
  EXPECT_EQ(OpenBills("A012")[0].AsInt("CustAmount"), 5);
}

// An opening (KT) or a head change (XGTT) of A012 under a gateway's key, as
// a re-send carries; the other fields blank.
gate::GateRequest KeyedRequest(const std::string& code, const std::string& key,
                               int guests) {
  const bool open = code == "KT";
  gate::GateRequest request(code, "1");
  request.Add(gate::GateLineBuilder(code, gate::LineKind::kHead)
                  .Set("desk", "A012")
                  .Set("guests", guests)
                  .Set(open ? "inputer" : "waiter", open ? "0001" : "")
                  .Set("order_key", key)
                  .Set("uid", "PDA00001"));
  request.Add(gate::GateLineBuilder(
      code, open ? gate::LineKind::kExtra : gate::LineKind::kText));
  return request;
}

TEST_F(DoOpenTableTest, AnOpeningOrHeadChangeSentAgainIsAnsweredAsBookedOnly) {
  EXPECT_EQ(BackEndFixture::Text(f_->Send(KeyedRequest("KT", "05G1", 2))),
            (Lines{"KT   1", "开台成功!"}));
  EXPECT_EQ(BackEndFixture::Text(f_->Send(KeyedRequest("XGTT", "05G2", 8))),
            (Lines{"XGTT", "修改台头成功!"}));
  EXPECT_EQ(BackEndFixture::Text(f_->Send(KeyedRequest("XGTT", "05G3", 5))),
            (Lines{"XGTT", "修改台头成功!"}));
  // Each sent again: answered as then, the guests of the last change kept.
  EXPECT_EQ(BackEndFixture::Text(f_->Send(KeyedRequest("KT", "05G1", 2))),
            (Lines{"KT   1", "开台成功!"}));
  EXPECT_EQ(BackEndFixture::Text(f_->Send(KeyedRequest("XGTT", "05G2", 8))),
            (Lines{"XGTT", "修改台头成功!"}));
  auto bills = OpenBills("A012");
  ASSERT_EQ(bills.size(), 1u);
  EXPECT_EQ(bills[0].AsInt("CustAmount"), 5);
  // The key of another request with other content changes nothing.
  const Lines other =
      BackEndFixture::Text(f_->Send(KeyedRequest("KT", "05G2", 3)));
  ASSERT_EQ(other.size(), 2u);
  EXPECT_NE(other[1].find("与本次请求内容不同,未执行."), std::string::npos)
      << other[1];
  bills = OpenBills("A012");
  ASSERT_EQ(bills.size(), 1u);
  EXPECT_EQ(bills[0].AsInt("CustAmount"), 5);
}

}  // namespace
}  // namespace backend
