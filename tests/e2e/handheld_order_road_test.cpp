// The ordering road from a handheld on the demo restaurant: QvHandSet (which
// writes the menu tables and starts the real gateway ZQ) in a fresh program
// folder, the handheld on loopback as the simulator talks. Judged from
// outside: the replies, the rows in the database (SQLite, and PostgreSQL when
// QV_TEST_PG is set), the gate request file and the kitchen tickets in the
// printer folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "backoffice/common/data/demo_database.h"
#include "platform/db/connection.h"
#include "platform/money/money.h"
#include "platform/text/cp936.h"
#include "tests/build_tree.h"
#include "tests/e2e/handheld_client.h"
#include "tests/e2e/handheld_road.h"
#include "tests/e2e/running_program.h"
#include "tests/e2e/suite_app_dir.h"
#include "tests/e2e/suite_backend.h"
#include "tools/handheld_client.h"
#include "tools/handheld_registry.h"
#include "tools/handheld_reply.h"
#include "tools/handheld_requests.h"
#include "tools/loopback_port.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using backoffice::common::testing::DemoDatabase;
using platform::db::Backend;
using platform::money::Money;
using tools::OrderRow;

// Handheld 1 logs in; handheld 3 is registered but nobody logged in there.
constexpr const char* kHandheld = "PDA00001";
constexpr const char* kStranger = "PDA00003";

std::string Gbk(std::string_view utf8) {
  return platform::text::ToGbk(utf8).bytes();
}

OrderRow Head(std::string uid, std::string gds, std::string unit) {
  OrderRow row = Row(std::move(uid), std::move(gds), "1", std::move(unit));
  row.set_head = true;
  return row;
}
OrderRow Member(std::string uid, std::string gds, std::string qty,
                std::string unit) {
  OrderRow row =
      Row(std::move(uid), std::move(gds), std::move(qty), std::move(unit));
  row.set_member = true;
  row.price = "0";
  return row;
}

// What an order may have written: the rows of the bill tables, the print
// queue, the fish's estimate, the bills' GUIDs, the stored kitchen tickets
// and the printed ones.
struct Written {
  std::int64_t bills = 0, lines = 0, members = 0, queued = 0;
  Money fish_left;
  std::string guids;
  std::int64_t jobs = 0;
  std::size_t tickets = 0;
  auto Tie() const {
    return std::tie(bills, lines, members, queued, fish_left, guids, jobs,
                    tickets);
  }
  bool operator==(const Written& other) const { return Tie() == other.Tie(); }
};

std::ostream& operator<<(std::ostream& out, const Written& w) {
  return out << w.bills << " bills, " << w.lines << " lines, " << w.members
             << " members, " << w.queued << " queued, fish left "
             << w.fish_left.units() << ", guids " << w.guids << ", " << w.jobs
             << " stored tickets, " << w.tickets << " tickets";
}

class HandheldOrderRoadTest : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (!SuiteAppDir::HasBuiltProgram("ZQ")) {
      GTEST_SKIP() << "the gateway ZQ is not built in " << BuiltAppDir();
    }
    db_ = DemoDatabase::Make(GetParam());
    if (!db_) GTEST_SKIP() << "QV_TEST_PG is not set";
    // The back-end writes the menu tables at its start, before the gateway
    // reads them.
    AddSuite(app_, db_->connection_string());
    fs::create_directories(app_.path() / "txt");
    tools::WriteHandheldRegistry(app_.path(),
                                 {{1, kHandheld, "1"}, {3, kStranger, "3"}});
    backend_ = StartBackend(app_, port_, kDemoCounter);
    ASSERT_TRUE(GatewayListens(*backend_, port_))
        << "the gateway never listened on " << port_;
  }

  void TearDown() override { ReportSuite(app_, backend_.get(), HasFailure()); }

  // The reply (UTF-8) of one request on a connection of its own.
  std::string Exchange(const std::string& request) {
    const auto reply = ExchangeOnce(port_, request);
    EXPECT_TRUE(reply) << "no reply to " << request;
    return reply.value_or("");
  }

  tools::RequestEnvelope Envelope(const char* uid = kHandheld) {
    return {uid, ++seq_};
  }

  // Logs waiter 0001 on at handheld 1.
  void LogIn() {
    const std::string reply =
        Exchange(tools::LoginRequest(Envelope(), "0001", "1234", kHandheld));
    ASSERT_FALSE(tools::JudgeReply(reply).refused) << reply;
  }

  void Open(const char* desk, const char* guests) {
    const std::string reply =
        Exchange(tools::OpenDeskRequest(Envelope(), desk, guests, "0001"));
    ASSERT_FALSE(tools::JudgeReply(reply).refused) << reply;
  }

  // Skips the test while the gateway answers `command` as not served.
  void SkipUnlessServed(const std::string& command) {
    const std::string reply = Exchange(
        "<vorlink UID=\"" + std::string(kHandheld) + "\" cmd=\"" + command +
        "\" seq=\"1\" dev=\"pda\"><data><table>caipu</table></data>"
        "</vorlink>");
    if (tools::JudgeReply(reply).describe == "不支持的指令：" + command) {
      GTEST_SKIP() << "the gateway does not serve " << command << " yet";
    }
  }

  std::vector<std::string> TicketsOnceThere(std::size_t count) const {
    return e2e::TicketsOnceThere(*backend_, app_, count);
  }

  Written WrittenNow() const {
    platform::db::Connection conn = db_->Open();
    const auto count = [&conn](const char* table) {
      return conn.QueryFirst(std::string("SELECT COUNT(*) AS n FROM ") + table)
          ->AsInt("n");
    };
    Written w;
    w.bills = count("H_C_BillInfo");
    w.lines = count("H_C_BillDetail");
    w.members = count("H_C_BillGroupDetail");
    w.queued = count("H_C_PrintDishDetail");
    w.jobs = count("H_C_KitchenTicketJob");
    w.fish_left = conn.QueryFirst(
                          "SELECT LackAmount FROM H_C_DishLack "
                          "WHERE Dish_ID = '02103'")
                      ->AsMoney("LackAmount");
    for (const auto& row : conn.Query(
             "SELECT Bill_Guidcode FROM H_C_BillInfo ORDER BY Bill_ID")) {
      w.guids += row.AsText("Bill_Guidcode") + ";";
    }
    w.tickets = PrintedTickets(app_).size();
    return w;
  }

  SuiteAppDir app_;
  std::unique_ptr<DemoDatabase> db_;
  tools::LoopbackPort held_port_;
  std::uint16_t port_ = held_port_.number();
  std::unique_ptr<RunningProgram> backend_;
  int seq_ = 0;
};

TEST_P(HandheldOrderRoadTest, SyncServesTheDemoRestaurantsTables) {
  // The tables are served to a handheld logged in.
  LogIn();
  if (HasFatalFailure()) return;
  SkipUnlessServed("check");
  if (IsSkipped()) return;
  SkipUnlessServed("query");
  if (IsSkipped()) return;

  const std::string check = Exchange(tools::CheckRequest(Envelope()));
  ASSERT_FALSE(tools::JudgeReply(check).refused) << check;
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(check.c_str()));
  const pugi::xml_node data = doc.child("vorlink").child("data");
  EXPECT_FALSE(data.child("time").attribute("year").empty()) << check;
  EXPECT_STREQ(data.child("opt").attribute("uuid").value(), kHandheld);

  // One row of each table the back-end wrote from the demo database.
  struct Case {
    const char* kind;
    const char* element;
    std::vector<std::pair<const char*, const char*>> attributes;
  };
  const Case cases[] = {
      {"caip",
       "row",
       {{"f1", "02101"}, {"f4", "宫保鸡丁"}, {"f6", "份"}, {"f7", "38"}}},
      {"caip", "row", {{"f1", "01101"}, {"f7", "12.5"}}},  // a price in jiao
      {"kouw", "record", {{"f2", "不辣"}}},
      {"zuot", "record", {{"f1", "A001"}, {"f2", "大厅1号"}}},
      {"tuidyy", "record", {{"f2", "上菜太慢"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string reply = Exchange(tools::QueryRequest(Envelope(), c.kind));
    ASSERT_FALSE(tools::JudgeReply(reply).refused) << reply;
    pugi::xml_document table;
    ASSERT_TRUE(table.load_string(reply.c_str())) << reply;
    bool found = false;
    for (const pugi::xml_node row :
         table.child("vorlink").child("data").children(c.element)) {
      bool all = true;
      for (const auto& [name, value] : c.attributes) {
        all = all && std::string_view(row.attribute(name).value()) == value;
      }
      found = found || all;
    }
    EXPECT_TRUE(found) << reply;
  }
  // A dish that the restaurant stopped is not on the handheld's menu.
  const std::string menu = Exchange(tools::QueryRequest(Envelope(), "caip"));
  EXPECT_EQ(menu.find("时令野菜"), std::string::npos) << menu;
}

TEST_P(HandheldOrderRoadTest, BooksAnOrderOnceAndPrintsItsKitchenTicket) {
  const std::string login =
      Exchange(tools::LoginRequest(Envelope(), "0001", "1234", kHandheld));
  ASSERT_FALSE(tools::JudgeReply(login).refused) << login;
  EXPECT_EQ(tools::ReplyValue(login, "waiterid"), "0001");
  EXPECT_EQ(tools::ReplyValue(login, "code"), "0");
  EXPECT_EQ(tools::ReplyValue(login, "dishcount"), "2");

  const std::string open =
      Exchange(tools::OpenDeskRequest(Envelope(), "A012", "3", "0001"));
  ASSERT_FALSE(tools::JudgeReply(open).refused) << open;
  EXPECT_EQ(tools::ReplyValue(open, "consumeid"), "A012");
  EXPECT_EQ(tools::ReplyValue(open, "rens"), "3");

  // A plain dish, one with tastes, the set meal for two with its members,
  // and two of the fish that is sold from an estimate of five.
  const std::string order = tools::AddDishRequest(
      Envelope(), "A012", "0001",
      {Row("2", "02101", "1", "份"), Row("3", "02102", "1", "份", "不辣,少盐"),
       Head("4", "05001", "套"), Member("5", "02101", "1", "份"),
       Member("6", "02102", "1", "份"), Member("7", "03101", "2", "份"),
       Member("8", "04102", "2", "瓶"), Row("9", "02103", "2", "份")});
  const std::string reply = Exchange(order);
  ASSERT_FALSE(tools::JudgeReply(reply).refused) << reply;
  EXPECT_EQ(tools::ReplyValue(reply, "desk"), "A012");
  EXPECT_EQ(tools::DecodeBase64Gbk(tools::ReplyValue(reply, "msg")),
            "点菜成功!");

  platform::db::Connection conn = db_->Open();
  const auto bill =
      conn.QueryFirst("SELECT * FROM H_C_BillInfo WHERE Table_ID = 'A012'");
  ASSERT_TRUE(bill);
  EXPECT_EQ(bill->AsInt("CurrentStatus"), 0);
  EXPECT_EQ(bill->AsInt("CustAmount"), 3);
  EXPECT_EQ(bill->AsInt("DishCount"), 4);
  // 38 + 32 + 88 for the set meal + 2 x 68; members cost nothing extra.
  EXPECT_EQ(bill->AsMoney("TotalMealMoney"), Money::FromYuan(294));
  const std::string bill_id = bill->AsText("Bill_ID");

  struct Line {
    const char* dish;
    std::int64_t amount;
    const char* unit;
    const char* flavour;
  };
  const Line lines[] = {{"02101", 1, "份", ""},
                        {"02102", 1, "份", "不辣,少盐"},
                        {"05001", 1, "套", ""},
                        {"02103", 2, "份", ""}};
  const auto booked = conn.Query(
      "SELECT * FROM H_C_BillDetail WHERE Bill_ID = ? ORDER BY Dish_OrderID",
      {bill_id});
  ASSERT_EQ(booked.size(), std::size(lines));
  for (std::size_t i = 0; i < booked.size(); ++i) {
    SCOPED_TRACE(lines[i].dish);
    EXPECT_EQ(booked[i].AsText("Dish_ID"), lines[i].dish);
    EXPECT_EQ(booked[i].AsMoney("Dish_Amount"),
              Money::FromYuan(lines[i].amount));
    EXPECT_EQ(booked[i].AsText("Dish_Unit"), lines[i].unit);
    EXPECT_EQ(booked[i].AsText("Dish_flavor"), lines[i].flavour);
    EXPECT_EQ(booked[i].AsText("HandSetID"), "1");
    EXPECT_EQ(booked[i].AsText("Waiter_ID"), "0001");
  }
  const auto members = conn.Query(
      "SELECT * FROM H_C_BillGroupDetail WHERE Bill_ID = ? "
      "ORDER BY Dish_OrderID",
      {bill_id});
  ASSERT_EQ(members.size(), 4u);
  const char* member_dishes[] = {"02101", "02102", "03101", "04102"};
  for (std::size_t i = 0; i < members.size(); ++i) {
    EXPECT_EQ(members[i].AsText("Dish_ID"), member_dishes[i]);
    EXPECT_EQ(members[i].AsText("ParentDish_ID"), "05001");
  }
  // Every booked line and member is queued for the kitchen, as a first order.
  const auto queued = conn.Query(
      "SELECT PrintType FROM H_C_PrintDishDetail WHERE Bill_ID = ?", {bill_id});
  ASSERT_EQ(queued.size(), 8u);
  for (const auto& row : queued) EXPECT_EQ(row.AsInt("PrintType"), 1);
  EXPECT_EQ(WrittenNow().fish_left, Money::FromYuan(3));

  const std::vector<std::string> tickets = TicketsOnceThere(1);
  ASSERT_EQ(tickets.size(), 1u);
  for (const char* text : {"A012[大厅12号]", "宫保鸡丁", "口味:不辣,少盐",
                           "双人套餐", "┗米饭", "┗可乐", "水煮鱼"}) {
    EXPECT_NE(tickets[0].find(Gbk(text)), std::string::npos) << text;
  }

  // The same submission again (a handheld that lost the reply) books
  // nothing and prints nothing, and is answered as a success.
  const Written before = WrittenNow();
  const std::string again = Exchange(order);
  EXPECT_FALSE(tools::JudgeReply(again).refused) << again;
  // The bill keeps its GUID: a counter that read it still settles it.
  EXPECT_EQ(WrittenNow(), before);
}

TEST_P(HandheldOrderRoadTest, RefusesBadOrdersAndWritesNothing) {
  LogIn();
  if (HasFatalFailure()) return;
  Open("A012", "2");
  Open("A001", "2");
  if (HasFatalFailure()) return;
  {
    platform::db::Connection conn = db_->Open();
    // Counter 2 is settling desk A001; the fish is sold out.
    conn.Execute(
        "UPDATE H_C_BillInfo SET CurrentStatus = 10, PayingCounterID = 2 "
        "WHERE Table_ID = 'A001'");
    conn.Execute("UPDATE H_C_DishLack SET LackAmount = 0");
  }
  const auto order = [this](const char* uid, const char* desk,
                            const OrderRow& row) {
    return tools::AddDishRequest(Envelope(uid), desk, "0001", {row});
  };
  struct Case {
    const char* why;
    std::string request;
    std::string describe;
  };
  const Case cases[] = {
      {"an unknown dish code",
       order(kHandheld, "A012", Row("20", "99999", "1", "份")),
       "99999 份 菜式编码或单位错误."},
      {"a negative quantity",
       order(kHandheld, "A012", Row("21", "02101", "-1", "份")),
       "02101 点菜数量 -1.00 错误."},
      {"a desk without an open bill",
       order(kHandheld, "A002", Row("22", "02101", "1", "份")),
       "A002 未开台,请开台后操作."},
      {"a desk that a counter is settling",
       order(kHandheld, "A001", Row("23", "02101", "1", "份")),
       "桌台 A001 正被 2号款台结帐,不能操作."},
      {"a dish that is sold out",
       order(kHandheld, "A012", Row("24", "02103", "1", "份")),
       "菜品 02103 水煮鱼 已估清."},
      // None the handheld can have reached (a stranger's, with its UID):
      // its count stays.
      {"a running number far above the handheld's count",
       order(kHandheld, "A012", Row("9999999", "02101", "1", "份")),
       "单号 9999999 远大于本机的下一单号 25,未执行,请重新登录."},
      {"a handheld where nobody logged in",
       order(kStranger, "A012", Row("2", "02101", "1", "份")),
       "本手持设备尚未登录,请先登录"},
      // CR LF inside the desk would end the gate line and begin another;
      // it reaches the back-end as blanks, inside the desk's 8 columns.
      {"CR LF inside a field",
       "<vorlink UID=\"PDA00001\" cmd=\"adddish\" seq=\"90\" dev=\"pda\"><data>"
       "<deskid>A0012&#13;&#10;DC   1</deskid><rens/><waiterid>0001"
       "</waiterid><consumeid/><ordernum/><detail><row uid=\"25\" "
       "gds=\"02101\" qty=\"1\" danw=\"份\" price=\"-1\"/></detail></data>"
       "</vorlink>",
       "A0012  D 未开台,请开台后操作."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Written before = WrittenNow();
    const std::string reply = Exchange(c.request);
    const tools::ReplyVerdict verdict = tools::JudgeReply(reply);
    EXPECT_TRUE(verdict.refused) << reply;
    EXPECT_EQ(verdict.describe, Describe(c.describe)) << reply;
    EXPECT_EQ(WrittenNow(), before);
    // The gate request kept its lines: the head, line 2 and one dish.
    const std::string gate = app_.ReadFile("txt/T1.TXT").value_or("");
    std::size_t lines = 0;
    for (std::size_t at = gate.find("\r\n"); at != std::string::npos;
         at = gate.find("\r\n", at + 2)) {
      ++lines;
    }
    EXPECT_EQ(lines, 3u) << gate;
  }
  // The handheld's count stayed: its next login goes on after the last
  // row's 25.
  const std::string login =
      Exchange(tools::LoginRequest(Envelope(), "0001", "1234", kHandheld));
  EXPECT_EQ(tools::ReplyValue(login, "dishcount"), "26") << login;
}

// The registration command beside the running suite knows the back-end's
// handsets (4 in the demo) from the table the back-end wrote at its start;
// a handheld registered with a number the back-end does not serve is
// refused at its login, with the reason.
TEST_P(HandheldOrderRoadTest, RegistersOnlyTheHandsetsTheBackEndServes) {
  struct Run {
    int code = -1;
    std::string said;
  };
  const auto zq = [this](std::vector<std::string> args) {
    args.insert(args.begin(), "--add-handheld");
    RunningProgram run(app_.path() / "ZQ", args, app_.path());
    const std::optional<int> code = run.WaitForExit();
    return Run{code.value_or(-1), run.output()};
  };
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* said;  // a part of what the command said
  };
  const Case cases[] = {
      {{"PDA00005", "5"}, 1, "终端号 5 超出后台的手持设备数 4"},
      {{"PDA00005", "999999"}, 1, "终端号须为 1 至 9999 的整数"},
      {{"PDA00005", "abc"}, 1, "终端号须为 1 至 9999 的整数"},
      // Handheld 3 is registered as "3": "03" is the same handset.
      {{"PDA00005", "03"}, 1, "设备名称(编号)重复，不能保存：03"},
      // The default is the lowest number nobody holds, 2 and then 4.
      {{"PDA00002"}, 0, "名称 002"},
      {{"PDA00004"}, 0, "名称 004"},
      {{"PDA00005"}, 1, "没有空闲的终端号：后台的 4 台手持设备都已登记"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
    const Run run = zq(c.args);
    EXPECT_EQ(run.code, c.code) << run.said;
    EXPECT_NE(run.said.find(c.said), std::string::npos) << run.said;
    // The table was there: nothing is left to be checked at the login.
    EXPECT_EQ(run.said.find("还没有"), std::string::npos) << run.said;
  }

  // A registry that holds terminal number 5 all the same (written before
  // the command checked numbers): its login is refused at once.
  tools::WriteHandheldRegistry(
      app_.path(),
      {{1, kHandheld, "1"}, {3, kStranger, "3"}, {9, "PDA00009", "5"}});
  const std::string reply = Exchange(
      tools::LoginRequest(Envelope("PDA00009"), "0001", "1234", "PDA00009"));
  const tools::ReplyVerdict verdict = tools::JudgeReply(reply);
  EXPECT_TRUE(verdict.refused) << reply;
  // With the handheld's blank after the first 40 bytes.
  EXPECT_EQ(verdict.describe,
            "0001登陆失败,5 手持设备超限!后台只有 4  台手持设备")
      << reply;
}

// The simulator's scripted mode on the same suite: a strict round runs to
// its end, and a refused step stops a strict run with status 3.
TEST_P(HandheldOrderRoadTest, TheSimulatorPlaysAScriptAndStopsOnARefusal) {
  if (!SuiteAppDir::HasBuiltProgram("handheld_sim")) {
    GTEST_SKIP() << "handheld_sim is not built in " << BuiltAppDir();
  }
  if (GetParam() != Backend::kSqlite) {
    GTEST_SKIP() << "the simulator's script does not depend on the database";
  }
  const auto play = [this](const std::string& script, int want_status) {
    app_.WriteFile("script.txt", script);
    RunningProgram sim(BuiltAppDir() / "handheld_sim",
                       {"script", "--strict", "--port", std::to_string(port_),
                        "--uid", kHandheld, "script.txt"},
                       app_.path());
    EXPECT_EQ(sim.WaitForExit(), want_status) << sim.output();
    return sim.output();
  };
  const std::string round = play(
      "login 0001 1234\n-sync\nopen A001 2\norder A001 02101@份x2 "
      "05001@套+02101@份+02102@份\n",
      0);
  EXPECT_NE(round.find("msg: 点菜成功!"), std::string::npos) << round;
  EXPECT_EQ(round.find("1234"), std::string::npos) << round;
  platform::db::Connection conn = db_->Open();
  const auto bill = conn.QueryFirst(
      "SELECT DishCount, TotalMealMoney FROM H_C_BillInfo "
      "WHERE Table_ID = 'A001'");
  ASSERT_TRUE(bill);
  EXPECT_EQ(bill->AsInt("DishCount"), 2);
  EXPECT_EQ(bill->AsMoney("TotalMealMoney"), Money::FromYuan(76 + 88));

  const std::string refused =
      play("login 0001 1234\norder A002 02101@份\norder A001 02101@份\n", 3);
  EXPECT_NE(refused.find("refused: A002 未开台,请开台后操作."),
            std::string::npos)
      << refused;
  // The run stopped there: A001 got nothing more.
  EXPECT_EQ(db_->Open()
                .QueryFirst("SELECT DishCount FROM H_C_BillInfo "
                            "WHERE Table_ID = 'A001'")
                ->AsInt("DishCount"),
            2);
}

INSTANTIATE_TEST_SUITE_P(
    Backends, HandheldOrderRoadTest,
    testing::Values(Backend::kSqlite, Backend::kPostgresql),
    [](const testing::TestParamInfo<Backend>& info) {
      return std::string(backoffice::common::testing::BackendName(info.param));
    });

// tools/demo --round: the demo restaurant made in a fresh folder, one round
// played by the simulator, the bill, the kitchen ticket and the pre-bill
// (printed into the folder printer of handSet.ini) shown, the suite stopped.
TEST(DemoTest, PlaysARoundAndShowsTheBillAndTheTicket) {
  for (const char* program :
       {"QvHandSet", "ZQ", "qv_make_demo_db", "handheld_sim"}) {
    if (!SuiteAppDir::HasBuiltProgram(program)) {
      GTEST_SKIP() << program << " is not built in " << BuiltAppDir();
    }
  }
  SuiteAppDir scratch;
  const tools::LoopbackPort held;
  const std::uint16_t port = held.number();
  ::setenv("QV_ZQ_PORT", std::to_string(port).c_str(), 1);
  ::unsetenv("QV_DEMO_DIR");
  RunningProgram demo(
      fs::path(QV_SOURCE_DIR) / "tools" / "demo",
      {"--round", BuiltAppDir().string(), (scratch.path() / "demo").string()},
      scratch.path());
  ::unsetenv("QV_ZQ_PORT");
  const auto status = demo.WaitForExit(std::chrono::minutes(3));
  const std::string& output = demo.output();
  EXPECT_EQ(status, 0) << output;
  for (const char* text :
       {"msg: 点菜成功!", "== the kitchen ticket", "┗米饭", "口味:微辣,少盐",
        "printed: 打结账单成功！", "== the pre-bill", "结帐单",
        "应收金额:", "190.00", "stopping QvHandSet"}) {
    EXPECT_NE(output.find(text), std::string::npos) << text << "\n" << output;
  }
  // The suite is gone: nothing listens on the port any more.
  EXPECT_FALSE(PortAccepts(port));
  EXPECT_FALSE(scratch.Exists("demo/QvHandSet.pid"));
}

}  // namespace
}  // namespace e2e
