// The checkout road from a handheld on the demo restaurant: QvHandSet (which
// starts the real gateway ZQ) in a fresh program folder, the handheld on
// loopback. A bill is ordered, shown, totalled (ZDYJ through the summary
// library) and settled (ZFJZ through the checkout library); judged from the
// replies and the rows in the database (SQLite, and PostgreSQL when
// QV_TEST_PG is set).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "backoffice/common/data/demo_database.h"
#include "backoffice/common/print/ticket_test_support.h"
#include "backoffice/common/qr/printed_qr_testing.h"
#include "platform/db/connection.h"
#include "platform/money/money.h"
#include "platform/money/money_text.h"
#include "platform/net/http_server_fake.h"
#include "platform/text/cp936.h"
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
using tools::PaymentRow;

constexpr const char* kHandheld = "PDA00001";

Money Yuan(std::int64_t yuan, std::int64_t fen = 0) {
  return Money::FromYuan(yuan) + Money::FromFen(fen);
}

// The amount of a reply attribute, or -1 yuan when it is no amount.
Money AmountOf(std::string_view text) {
  return platform::money::ParseMoney(text).value_or(Money::FromYuan(-1));
}

// The set meal for two (88 yuan) with its four members, as a handheld
// orders it: the members cost nothing on their own.
std::vector<OrderRow> SetMealForTwo(int first_uid) {
  std::vector<OrderRow> rows;
  OrderRow head = Row(std::to_string(first_uid), "05001", "1", "套");
  head.set_head = true;
  rows.push_back(head);
  const struct {
    const char* dish;
    const char* qty;
    const char* unit;
  } members[] = {{"02101", "1", "份"},
                 {"02102", "1", "份"},
                 {"03101", "2", "份"},
                 {"04102", "2", "瓶"}};
  int uid = first_uid;
  for (const auto& m : members) {
    OrderRow member = Row(std::to_string(++uid), m.dish, m.qty, m.unit);
    member.set_member = true;
    member.price = "0";
    rows.push_back(member);
  }
  return rows;
}

class HandheldCheckoutRoadTest : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (!SuiteAppDir::HasBuiltProgram("ZQ")) {
      GTEST_SKIP() << "the gateway ZQ is not built in " << BuiltAppDir();
    }
    db_ = DemoDatabase::Make(GetParam());
    if (!db_) GTEST_SKIP() << "QV_TEST_PG is not set";
    Prepare();
    // The back-end writes the menu tables at its start, before the gateway
    // reads them.
    AddSuite(app_, db_->connection_string());
    fs::create_directories(app_.path() / "txt");
    // The libraries total and settle on behalf of this computer, which the
    // site settings name as the demo's counter 1.
    app_.WriteFile("SystemSet/handSet.ini", SiteSettings("POS1"));
    tools::WriteHandheldRegistry(app_.path(), {{1, kHandheld, "1"}});
    backend_ = StartBackend(app_, port_);
    ASSERT_TRUE(GatewayListens(*backend_, port_))
        << "the gateway never listened on " << port_;
    LogIn();
  }

  // Runs on the fresh database and program folder before the back-end
  // starts (it reads the switches once, at start).
  virtual void Prepare() {}

  // handSet.ini naming this computer `computer_name`, every printer the
  // folder prints/.
  std::string SiteSettings(const std::string& computer_name) const {
    return "[HandSetInfo]\r\nStartWait=0\r\nAutoUpdateDishs=1\r\n"
           "ComputerName=" +
           computer_name + "\r\nConnString=" + db_->connection_string() +
           "\r\n[Printers]\r\n*=folder:prints\r\n";
  }

  void TearDown() override {
    // QvHandSet closes the gateway and waits for its 3 s stop: stopped with
    // time enough for that, no gateway outlives the test's folder.
    if (backend_) {
      EXPECT_EQ(backend_->Stop(), 0);
    }
    ReportSuite(app_, backend_.get(), HasFailure());
  }

  // The reply (UTF-8) of one request on a connection of its own.
  std::string Exchange(const std::string& request) {
    const auto reply = ExchangeOnce(port_, request);
    EXPECT_TRUE(reply) << "no reply to " << request;
    return reply.value_or("");
  }

  tools::RequestEnvelope Envelope() { return {kHandheld, ++seq_}; }

  // Sends `request` and expects it served.
  std::string Accepted(const std::string& request) {
    const std::string reply = Exchange(request);
    EXPECT_FALSE(tools::JudgeReply(reply).refused)
        << tools::RequestCaption(request) << ": " << reply;
    return reply;
  }

  void LogIn() {
    Accepted(tools::LoginRequest(Envelope(), "0001", "1234", kHandheld));
  }

  void OpenAndOrder(const char* desk, const char* guests,
                    const std::vector<OrderRow>& rows) {
    Accepted(tools::OpenDeskRequest(Envelope(), desk, guests, "0001"));
    Accepted(tools::AddDishRequest(Envelope(), desk, "0001", rows));
  }

  // deskdetail with the leave flag "pay": the back-end totals the bill.
  // Returns the total due the reply shows.
  Money Total(const char* desk) {
    const std::string reply =
        Accepted(tools::DeskDetailRequest(Envelope(), desk, true));
    pugi::xml_document doc;
    doc.load_string(reply.c_str());
    return AmountOf(doc.child("vorlink")
                        .child("data")
                        .child("desk")
                        .attribute("pay")
                        .value());
  }

  // A paybill request; with `dishes`, the handheld also sends them as
  // `pldetails`, to be ordered before the settlement. Its payment row has a
  // number of its own, as a handheld numbers them: each is a settlement of
  // its own, the same request sent again the same one.
  std::string PayBill(const char* desk, const char* amount,
                      const std::vector<PaymentRow>& payments,
                      const char* guests = "",
                      const std::vector<OrderRow>& dishes = {}) {
    const std::string plain =
        tools::PayBillRequest(Envelope(), desk, "0001", amount,
                              std::to_string(++payment_number_), payments);
    if (dishes.empty()) return plain;
    pugi::xml_document doc;
    doc.load_string(plain.c_str());
    pugi::xml_node data = doc.child("vorlink").child("data");
    data.child("rens").text() = guests;
    pugi::xml_node details = data.append_child("pldetails");
    for (const OrderRow& dish : dishes) {
      pugi::xml_node row = details.append_child("row");
      row.append_attribute("uid") = dish.uid.c_str();
      row.append_attribute("gds") = dish.gds.c_str();
      row.append_attribute("qty") = dish.qty.c_str();
      row.append_attribute("tasteid") = dish.tastes.c_str();
      row.append_attribute("danw") = dish.unit.c_str();
      row.append_attribute("price") = dish.price.c_str();
    }
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    return out.str();
  }

  std::optional<platform::db::Row> LastBill(const char* desk) const {
    return db_->Open().QueryFirst(
        "SELECT * FROM H_C_BillInfo WHERE Table_ID = ? ORDER BY Bill_ID DESC",
        {std::string(desk)});
  }

  // Everything a settlement writes, as text: the bill headers, the payment
  // rows, the daily serial and the dish money.
  std::string Settlements() const {
    platform::db::Connection conn = db_->Open();
    std::string text;
    const auto money = [](const platform::db::Row& row, const char* column) {
      return platform::money::FormatMoney(row.AsMoney(column));
    };
    for (const auto& row :
         conn.Query("SELECT * FROM H_C_BillInfo ORDER BY Bill_ID")) {
      text += "bill " + row.AsText("Bill_ID") + " " + row.AsText("Table_ID") +
              " status " + std::to_string(row.AsInt("CurrentStatus")) + "/" +
              std::to_string(row.AsInt("PayingCounterID")) + " checked " +
              std::to_string(row.AsBool("IfBillChecked")) + " due " +
              money(row, "ActualPay") + " lsh " +
              std::to_string(row.AsInt("Lsh")) + " guid " +
              row.AsText("Bill_Guidcode") + "\n";
    }
    for (const auto& row : conn.Query(
             "SELECT * FROM H_C_BillPayment ORDER BY Bill_ID, IndexID")) {
      text += "paid " + row.AsText("Bill_ID") + " mode " +
              std::to_string(row.AsInt("PayMode")) + " " +
              money(row, "PayAmount") + "\n";
    }
    for (const auto& row : conn.Query("SELECT * FROM H_C_ArchivesBillIndex")) {
      text += "serial " + std::to_string(row.AsInt("IndexValue")) + "\n";
    }
    for (const auto& row : conn.Query(
             "SELECT Bill_ID, Dish_ID, Dish_ActualPay FROM H_C_BillDetail "
             "ORDER BY Bill_ID, ID")) {
      text += "line " + row.AsText("Bill_ID") + " " + row.AsText("Dish_ID") +
              " " + money(row, "Dish_ActualPay") + "\n";
    }
    return text;
  }

  SuiteAppDir app_;
  std::unique_ptr<DemoDatabase> db_;
  tools::LoopbackPort held_port_;
  std::uint16_t port_ = held_port_.number();
  std::unique_ptr<RunningProgram> backend_;
  int seq_ = 0;
  int payment_number_ = 11;
};

TEST_P(HandheldCheckoutRoadTest, OrdersShowsTotalsAndSettlesABill) {
  if (HasFailure()) return;
  // A plain dish (38), one with flavours (32) and the set meal (88).
  std::vector<OrderRow> order = {Row("2", "02101", "1", "份"),
                                 Row("3", "02102", "1", "份", "不辣,少盐")};
  for (const OrderRow& row : SetMealForTwo(4)) order.push_back(row);
  OpenAndOrder("A001", "4", order);
  if (HasFailure()) return;

  // The bill as the handheld shows it: one row per ordered line.
  {
    const std::string reply =
        Accepted(tools::DeskDetailRequest(Envelope(), "A001", false));
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(reply.c_str())) << reply;
    const pugi::xml_node data = doc.child("vorlink").child("data");
    EXPECT_STREQ(data.child("desk").attribute("rens").value(), "4") << reply;
    struct Shown {
      const char* gds;
      const char* qty;
      const char* unit;
      Money price;
      const char* tastes;
    };
    const Shown shown[] = {{"02101", "1", "份", Yuan(38), ""},
                           {"02102", "1", "份", Yuan(32), "不辣,少盐"},
                           {"05001", "1", "套", Yuan(88), ""}};
    std::vector<pugi::xml_node> rows;
    for (const pugi::xml_node row : data.children("row")) rows.push_back(row);
    ASSERT_EQ(rows.size(), std::size(shown)) << reply;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(shown[i].gds);
      EXPECT_STREQ(rows[i].attribute("gds").value(), shown[i].gds);
      EXPECT_EQ(AmountOf(rows[i].attribute("qty").value()),
                AmountOf(shown[i].qty));
      EXPECT_STREQ(rows[i].attribute("dw").value(), shown[i].unit);
      EXPECT_EQ(AmountOf(rows[i].attribute("prc").value()), shown[i].price);
      EXPECT_STREQ(rows[i].attribute("kw").value(), shown[i].tastes);
    }
  }

  // Leaving to pay totals the bill; the reply's `pay` is the total due.
  const Money due = Total("A001");
  EXPECT_EQ(due, Yuan(158));
  {
    const auto bill = LastBill("A001");
    ASSERT_TRUE(bill);
    EXPECT_TRUE(bill->AsBool("IfBillChecked"));
    EXPECT_EQ(bill->AsInt("CurrentStatus"), 0);
    EXPECT_EQ(bill->AsMoney("ActualPay"), due);
  }

  const std::string reply = Accepted(PayBill(
      "A001", "158.00", {{"wx", "50"}, {"ali", "60.50"}, {"Cash", "47.50"}}));
  EXPECT_EQ(tools::DecodeBase64Gbk(tools::ReplyValue(reply, "msg")),
            "结账完成！")
      << reply;
  EXPECT_EQ(tools::ReplyValue(reply, "desk"), "A001") << reply;

  platform::db::Connection conn = db_->Open();
  const auto bill = LastBill("A001");
  ASSERT_TRUE(bill);
  const std::string bill_id = bill->AsText("Bill_ID");
  EXPECT_EQ(bill->AsInt("CurrentStatus"), 1);
  EXPECT_TRUE(bill->AsBool("IfBillChecked"));
  EXPECT_EQ(bill->AsMoney("ActualPay"), Yuan(158));
  EXPECT_EQ(bill->AsInt("Lsh"), 1);

  struct Paid {
    std::int64_t mode;
    const char* name;
    Money amount;
  };
  const Paid paid[] = {{4, "pay_wx", Yuan(50)},
                       {9, "pay_ali", Yuan(60, 50)},
                       {0, "pay_cash", Yuan(47, 50)}};
  const auto payments = conn.Query(
      "SELECT * FROM H_C_BillPayment WHERE Bill_ID = ? ORDER BY IndexID",
      {bill_id});
  ASSERT_EQ(payments.size(), std::size(paid));
  for (std::size_t i = 0; i < payments.size(); ++i) {
    SCOPED_TRACE(paid[i].name);
    EXPECT_EQ(payments[i].AsInt("PayMode"), paid[i].mode);
    EXPECT_EQ(payments[i].AsText("PayModeName"), paid[i].name);
    EXPECT_EQ(payments[i].AsMoney("PayAmount"), paid[i].amount);
    EXPECT_EQ(payments[i].AsInt("IndexID"), static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(payments[i].AsText("Waiter_ID"), "998");
  }

  // The dish money adds up to the bill exactly, and the set meal's members
  // to the set meal's line (88 spread over members worth 83: shares with
  // remainders).
  Money lines_total;
  Money set_meal;
  for (const auto& line :
       conn.Query("SELECT Dish_ID, Dish_ActualPay FROM H_C_BillDetail "
                  "WHERE Bill_ID = ?",
                  {bill_id})) {
    lines_total += line.AsMoney("Dish_ActualPay");
    if (line.AsText("Dish_ID") == "05001") {
      set_meal = line.AsMoney("Dish_ActualPay");
    }
  }
  EXPECT_EQ(lines_total, Yuan(158));
  EXPECT_EQ(set_meal, Yuan(88));
  Money members_total;
  std::size_t members = 0;
  for (const auto& member :
       conn.Query("SELECT Dish_ActualPay FROM H_C_BillGroupDetail "
                  "WHERE Bill_ID = ? AND ParentDish_ID = '05001'",
                  {bill_id})) {
    members_total += member.AsMoney("Dish_ActualPay");
    ++members;
  }
  EXPECT_EQ(members, 4u);
  EXPECT_EQ(members_total, set_meal);

  // A second bill of the day, on another desk, gets the next serial.
  OpenAndOrder("A012", "2",
               {Row("10", "01101", "1", "份"), Row("11", "02103", "1", "份")});
  const Money second_due = Total("A012");
  EXPECT_EQ(second_due, Yuan(80, 50));
  Accepted(PayBill("A012", "80.5", {{"Cash", "80.5"}}));
  const auto second = LastBill("A012");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->AsInt("CurrentStatus"), 1);
  EXPECT_EQ(second->AsMoney("ActualPay"), Yuan(80, 50));
  EXPECT_EQ(second->AsInt("Lsh"), 2);
}

TEST_P(HandheldCheckoutRoadTest, RefusedPaymentsWriteNothing) {
  if (HasFailure()) return;
  // Each order with the handheld's next running number.
  for (const auto& [desk, number] :
       {std::pair{"A001", "2"}, std::pair{"A002", "3"},
        std::pair{"A003", "4"}}) {
    OpenAndOrder(desk, "2", {Row(number, "02101", "1", "份")});
    EXPECT_EQ(Total(desk), Yuan(38)) << desk;
  }
  Accepted(PayBill("A001", "38", {{"Cash", "38"}}));
  if (HasFailure()) return;
  // Counter 2 is settling desk A003.
  db_->Open().Execute(
      "UPDATE H_C_BillInfo SET CurrentStatus = 10, PayingCounterID = 2 "
      "WHERE Table_ID = 'A003'");
  const std::string a002 = LastBill("A002")->AsText("Bill_ID");

  struct Case {
    const char* why;
    std::string request;
    std::string message;  // the back-end's text
  };
  const Case cases[] = {
      {"the desk was settled already", PayBill("A001", "38", {{"Cash", "38"}}),
       "A001 未开台或被其他设备结账,请开台后操作."},
      {"the payments fall short of the total",
       PayBill("A002", "38", {{"Cash", "30"}, {"wx", "7.99"}}),
       "A002桌台结账失败,付款金额不符."},
      {"the handheld saw another total",
       PayBill("A002", "30", {{"Cash", "30"}}),
       "A002桌台结账失败,账单 " + a002 +
           " 应收 38.00,与结账金额 30.00 不符,请核对后结账."},
      {"a counter holds the bill", PayBill("A003", "38", {{"Cash", "38"}}),
       "A003账单提交失败,其他款台或设备正在结账本单据."},
      {"a payment kind the back-end does not know (case matters)",
       PayBill("A002", "38", {{"cash", "38"}}),
       "A002结账失败,未定义的结账方式!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string before = Settlements();
    const std::string reply = Exchange(c.request);
    const tools::ReplyVerdict verdict = tools::JudgeReply(reply);
    EXPECT_TRUE(verdict.refused) << reply;
    EXPECT_EQ(verdict.describe, Describe("\n" + c.message)) << reply;
    EXPECT_EQ(Settlements(), before);
  }
}

// The database fails under the checkout library (a trigger refuses the
// payment rows): the waiter reads the refusal and its reason, never the
// statement or the server's text, which the library's run log keeps; nothing
// is settled.
TEST_P(HandheldCheckoutRoadTest, ADatabaseFailureInTheSettlementIsToldPlainly) {
  if (HasFailure()) return;
  OpenAndOrder("A001", "2", {Row("2", "02101", "1", "份")});
  EXPECT_EQ(Total("A001"), Yuan(38));
  constexpr std::string_view kServerText = "qv audit: writes are closed";
  {
    platform::db::Connection conn = db_->Open();
    backoffice::common::testing::FailInserts(conn, "H_C_BillPayment",
                                             kServerText);
  }
  const std::string before = Settlements();
  const std::string reply = Exchange(PayBill("A001", "38", {{"Cash", "38"}}));
  const tools::ReplyVerdict verdict = tools::JudgeReply(reply);
  EXPECT_TRUE(verdict.refused) << reply;
  EXPECT_EQ(verdict.describe, Describe("\nA001桌台结账失败,数据库出错."))
      << reply;
  EXPECT_EQ(Settlements(), before);
  const std::string log = app_.ReadFile("RunLog/PayedBills.txt").value_or("");
  EXPECT_NE(log.find(kServerText), std::string::npos) << log;
  EXPECT_NE(log.find("INSERT INTO H_C_BillPayment"), std::string::npos) << log;
}

TEST_P(HandheldCheckoutRoadTest, PaysADeskNotYetOpenWithTheDishesItBrings) {
  if (HasFailure()) return;
  // Two of the chicken (2 x 38) and the cucumber (12.50) at the menu's
  // prices; the desk opens for 3 guests.
  const std::string reply = Accepted(PayBill(
      "A002", "88.50", {{"Cash", "88.50"}}, "3",
      {Row("20", "02101", "2", "份"), Row("21", "01101", "1", "份", "不辣")}));
  EXPECT_EQ(tools::DecodeBase64Gbk(tools::ReplyValue(reply, "msg")),
            "结账完成！")
      << reply;

  platform::db::Connection conn = db_->Open();
  const auto bill = LastBill("A002");
  ASSERT_TRUE(bill);
  const std::string bill_id = bill->AsText("Bill_ID");
  EXPECT_EQ(bill->AsInt("CurrentStatus"), 1);
  EXPECT_EQ(bill->AsInt("CustAmount"), 3);
  EXPECT_EQ(bill->AsMoney("TotalMealMoney"), Yuan(88, 50));
  EXPECT_EQ(bill->AsMoney("ActualPay"), Yuan(88, 50));
  EXPECT_EQ(bill->AsInt("Lsh"), 1);
  const auto lines = conn.Query(
      "SELECT * FROM H_C_BillDetail WHERE Bill_ID = ? ORDER BY Dish_OrderID",
      {bill_id});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].AsText("Dish_ID"), "02101");
  EXPECT_EQ(lines[0].AsMoney("Dish_Amount"), Yuan(2));
  EXPECT_EQ(lines[0].AsMoney("Dish_ActualPay"), Yuan(76));
  EXPECT_EQ(lines[1].AsText("Dish_ID"), "01101");
  EXPECT_EQ(lines[1].AsText("Dish_flavor"), "不辣");
  EXPECT_EQ(lines[1].AsMoney("Dish_ActualPay"), Yuan(12, 50));
  const auto payments = conn.Query(
      "SELECT PayMode, PayAmount FROM H_C_BillPayment WHERE Bill_ID = ?",
      {bill_id});
  ASSERT_EQ(payments.size(), 1u);
  EXPECT_EQ(payments[0].AsInt("PayMode"), 0);
  EXPECT_EQ(payments[0].AsMoney("PayAmount"), Yuan(88, 50));
}

// Cancel, give and hurry dishes, move the table, merge it into another and
// settle the merged bill, all from the handheld.
TEST_P(HandheldCheckoutRoadTest, CancelsGivesHurriesMovesMergesAndSettles) {
  if (HasFailure()) return;
  OpenAndOrder("A001", "2",
               {Row("2", "02101", "3", "份"), Row("3", "01101", "1", "份")});
  if (HasFailure()) return;
  platform::db::Connection conn = db_->Open();
  const auto count = [&conn](const std::string& select) {
    return conn.QueryFirst("SELECT COUNT(*) AS N FROM " + select)->AsInt("N");
  };
  const auto line = [&conn](const char* serial) {
    return conn.QueryFirst(
        "SELECT * FROM H_C_BillDetail WHERE Dish_OrderID = ? AND Table_ID = "
        "'A001'",
        {std::string(serial)});
  };

  // One of three, then the rest: the line goes.
  Accepted(tools::DelDishRequest(Envelope(), "A001", "0001", "31",
                                 {{"1", "1", "上错菜"}}));
  ASSERT_TRUE(line("1"));
  EXPECT_EQ(line("1")->AsMoney("Dish_Amount"), Yuan(2));
  EXPECT_EQ(LastBill("A001")->AsMoney("TotalMealMoney"), Yuan(88, 50));
  Accepted(tools::DelDishRequest(Envelope(), "A001", "0001", "32",
                                 {{"1", "2", "上错菜"}}));
  EXPECT_FALSE(line("1"));
  EXPECT_EQ(LastBill("A001")->AsInt("DishCount"), 1);
  EXPECT_EQ(count("H_C_PrintDishDetail WHERE PrintType = 30"), 2);
  EXPECT_EQ(count("H_C_CancelDishDetail"), 2);

  // Give the cucumber away; taking the gift back is refused.
  Accepted(tools::RebateDishRequest(Envelope(), "A001", "0001", "2", "1"));
  EXPECT_TRUE(line("2")->AsBool("Dish_Statue_Free"));
  const auto back = tools::JudgeReply(Exchange(
      tools::RebateDishRequest(Envelope(), "A001", "0001", "2", "1", true)));
  EXPECT_TRUE(back.refused);
  EXPECT_EQ(back.describe, "2 不能取消赠送.");

  // Hurry the dish, then the table.
  Accepted(tools::HastenRequest(Envelope(), "A001", "0001", "2"));
  Accepted(tools::HastenRequest(Envelope(), "A001", "0001", "", "整桌催菜"));
  EXPECT_EQ(line("2")->AsInt("HurryDishTimes"), 2);
  EXPECT_EQ(count("H_C_PrintDishDetail WHERE PrintType = 3"), 2);

  // Move to the private room B002, merge it into B001, which keeps its
  // bill.
  const std::string moved = LastBill("A001")->AsText("Bill_ID");
  Accepted(tools::ChangeDeskRequest(Envelope(), "A001", "B002", "0001"));
  EXPECT_EQ(LastBill("B002")->AsText("Bill_ID"), moved);
  EXPECT_EQ(LastBill("B002")->AsInt("Hall_ID"), 2);
  EXPECT_EQ(count("H_C_MergeChangeTableDishDetail WHERE OperType = 1"), 1);
  EXPECT_EQ(count("H_C_PrintDishDetail WHERE PrintType = 6"), 1);
  OpenAndOrder("B001", "3", {Row("5", "02102", "1", "份")});
  const std::string kept = LastBill("B001")->AsText("Bill_ID");
  const auto itself = tools::JudgeReply(
      Exchange(tools::DeskUnionRequest(Envelope(), "B001", "B001", "0001")));
  EXPECT_TRUE(itself.refused);
  EXPECT_EQ(itself.describe, "并台失败,不能并入本桌台.");
  Accepted(tools::DeskUnionRequest(Envelope(), "B002", "B001", "0001"));
  const auto merged = LastBill("B001");
  EXPECT_EQ(merged->AsText("Bill_ID"), kept);
  EXPECT_EQ(merged->AsInt("CustAmount"), 5);
  EXPECT_EQ(merged->AsInt("DishCount"), 2);
  EXPECT_EQ(merged->AsMoney("TotalMealMoney"), Yuan(44, 50));
  EXPECT_EQ(LastBill("B002")->AsInt("CurrentStatus"), 2);
  EXPECT_EQ(count("H_C_MergeChangeTableDishDetail WHERE OperType = 0"), 1);
  EXPECT_EQ(count("H_C_PrintDishDetail WHERE PrintType = 7"), 1);
  EXPECT_EQ(conn.QueryFirst("SELECT COUNT(DISTINCT Dish_OrderID) AS N FROM "
                            "H_C_BillDetail WHERE Bill_ID = ?",
                            {kept})
                ->AsInt("N"),
            2);

  // The merged bill settles; the free cucumber costs nothing.
  const Money due = Total("B001");
  EXPECT_EQ(due, Yuan(32));
  Accepted(PayBill("B001", platform::money::FormatMoney2(due).c_str(),
                   {{"Cash", platform::money::FormatMoney2(due)}}));
  EXPECT_EQ(LastBill("B001")->AsInt("CurrentStatus"), 1);
}

// The counter of the libraries is ComputerName of the site settings, read at
// every call; a computer the database does not know is refused with the name
// it was looked up by.
TEST_P(HandheldCheckoutRoadTest, TheCounterIsTheComputerNameOfTheSite) {
  if (HasFailure()) return;
  OpenAndOrder("A001", "2", {Row("2", "02101", "1", "份")});
  app_.WriteFile("SystemSet/handSet.ini", SiteSettings("POS9"));
  const tools::ReplyVerdict refused = tools::JudgeReply(
      Exchange(tools::DeskDetailRequest(Envelope(), "A001", true)));
  EXPECT_TRUE(refused.refused);
  // The handheld's blank follows the first 40 bytes of the text.
  EXPECT_NE(refused.describe.find(
                "款台设置不正确, 请联系管理员设置后登陆.(本机: POS9)"),
            std::string::npos)
      << refused.describe;
  EXPECT_FALSE(LastBill("A001")->AsBool("IfBillChecked"));

  app_.WriteFile("SystemSet/handSet.ini", SiteSettings("POS1"));
  EXPECT_EQ(Total("A001"), Yuan(38));
  Accepted(PayBill("A001", "38", {{"Cash", "38"}}));
  EXPECT_EQ(LastBill("A001")->AsInt("CurrentStatus"), 1);
  EXPECT_EQ(LastBill("A001")->AsInt("PayBillComputer_ID"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Backends, HandheldCheckoutRoadTest,
    testing::Values(Backend::kSqlite, Backend::kPostgresql),
    [](const testing::TestParamInfo<Backend>& info) {
      return std::string(backoffice::common::testing::BackendName(info.param));
    });

// The tickets of the checkout road: the pre-bill with the shop's pay code
// from a loopback dc78 platform, the bill query ticket, the pre-bill after
// a fresh total and the receipt after each settlement with the e-invoice
// code, every one printed into the folder sink and its QR code read back
// with zbarimg.
class HandheldTicketRoadTest : public HandheldCheckoutRoadTest {
 protected:
  static constexpr const char* kCodeUrl = "weixin://wxpay/bizpayurl?pr=R0~d";

  void Prepare() override {
    platform::db::Connection conn = db_->Open();
    conn.Execute(
        "UPDATE H_S_Character SET Selected = 1 WHERE Character_ID IN "
        "('SWx04', 'SWx06', 'SP29')");
    conn.Execute(
        "UPDATE H_S_WxDc SET apiNo = 'M100', apiKey = 'KEY-1' WHERE ID = 1");
    conn.Execute(
        "UPDATE H_B_DzfpInfo SET kpewmdz = 'https://fp.example.cn/kp', fdbzm "
        "= 'S001', xsfnsrsbh = '91330000X' WHERE mainId = 1");
    app_.WriteFile("SystemSet/LocalSysInfo.ini",
                   "[Printers]\r\n*=folder:prints\r\n[Collect]\r\nJzErm=1\r\n"
                   "[EWM]\r\nMKCC=3\r\n[Dc78]\r\nApiUrl=" +
                       dc78_.base_url() + "\r\n");
  }

  // A handheld request on desk `desk` whose data holds `fields` in order.
  std::string DeskCommand(const char* command,
                          const std::vector<std::string>& fields) {
    pugi::xml_document doc;
    pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "GBK";
    pugi::xml_node root = doc.append_child("vorlink");
    root.append_attribute("UID") = kHandheld;
    root.append_attribute("cmd") = command;
    root.append_attribute("seq") = ++seq_;
    root.append_attribute("dev") = "pda";
    pugi::xml_node data = root.append_child("data");
    int n = 0;
    for (const std::string& field : fields) {
      data.append_child(("p" + std::to_string(++n)).c_str()).text() =
          field.c_str();
    }
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    return out.str();
  }

  // The print jobs that hold `utf8`, oldest first.
  std::vector<std::string> Jobs(const std::string& utf8) const {
    const std::string gbk = platform::text::ToGbk(utf8).bytes();
    std::vector<std::string> jobs;
    for (std::string& job :
         backoffice::common::testing::FolderJobs(app_.path() / "prints")) {
      if (job.find(gbk) != std::string::npos) jobs.push_back(std::move(job));
    }
    return jobs;
  }
  std::vector<std::string> Codes(const std::string& job) const {
    fs::create_directories(app_.path() / "pictures");
    return backoffice::common::testing::ReadPrintedQrCodes(
        job, app_.path() / "pictures");
  }

  platform::net::FakeHttpServer dc78_{
      [](const platform::net::FakeHttpRequest&) {
        return platform::net::FakeHttpAnswer{
            200, std::string(R"({"status":1,"code_url":")") + kCodeUrl + "\"}"};
      }};
};

TEST_P(HandheldTicketRoadTest, PrintsEveryTicketWithCodesThatScanBack) {
  if (HasFailure()) return;
  OpenAndOrder("A001", "2", {Row("2", "02101", "1", "份")});
  ASSERT_EQ(Total("A001"), Yuan(38));

  // print: the pre-bill of the totalled bill, with the pay code.
  const std::string printed = Exchange(DeskCommand("print", {"0001", "A001"}));
  EXPECT_NE(printed.find("打结账单成功"), std::string::npos) << printed;
  std::vector<std::string> pre_bills = Jobs("结帐单");
  ASSERT_EQ(pre_bills.size(), 1u);
  EXPECT_EQ(Codes(pre_bills[0]), (std::vector<std::string>{kCodeUrl}));
  EXPECT_EQ(dc78_.requests().size(), 1u);

  // printalldish: the bill query ticket.
  const std::string queried = Exchange(DeskCommand("printalldish", {"A001"}));
  EXPECT_NE(queried.find("打印账单成功"), std::string::npos) << queried;
  const std::vector<std::string> queries = Jobs("查菜单");
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_NE(queries[0].find(platform::text::ToGbk("消费金额:38.00").bytes()),
            std::string::npos);

  // Settled: the receipt with the e-invoice code of the bill.
  const std::string paid = Accepted(PayBill("A001", "38", {{"Cash", "38"}}));
  EXPECT_EQ(tools::DecodeBase64Gbk(tools::ReplyValue(paid, "msg")),
            "结账完成！")
      << paid;
  const auto bill = LastBill("A001");
  ASSERT_TRUE(bill);
  const std::string address = bill->AsText("dzfpUrl");
  EXPECT_EQ(address.rfind("https://fp.example.cn/kp?shopNo=S001&orderNo=S001" +
                              bill->AsText("Bill_ID") + "&amt=38&",
                          0),
            0u)
      << address;
  std::vector<std::string> receipts = Jobs("存档单");
  ASSERT_EQ(receipts.size(), 1u);
  EXPECT_EQ(Codes(receipts[0]), (std::vector<std::string>{address}));
  EXPECT_EQ(Jobs("结帐单").size(), 1u);  // totalled before: no second one

  // Paid without a total first: the fresh total's pre-bill, then the
  // receipt.
  OpenAndOrder("A002", "2", {Row("3", "02101", "1", "份")});
  Accepted(PayBill("A002", "38", {{"Cash", "38"}}));
  pre_bills = Jobs("结帐单");
  ASSERT_EQ(pre_bills.size(), 2u);
  EXPECT_EQ(Codes(pre_bills[1]), (std::vector<std::string>{kCodeUrl}));
  receipts = Jobs("存档单");
  ASSERT_EQ(receipts.size(), 2u);
  EXPECT_EQ(Codes(receipts[1]),
            (std::vector<std::string>{LastBill("A002")->AsText("dzfpUrl")}));
}

INSTANTIATE_TEST_SUITE_P(
    Backends, HandheldTicketRoadTest,
    testing::Values(Backend::kSqlite, Backend::kPostgresql),
    [](const auto& info) {
      return std::string(backoffice::common::testing::BackendName(info.param));
    });

// The printers of a site are those of SystemSet/handSet.ini [Printers], for
// the back-end and both libraries alike (an older LocalSysInfo.ini
// [Printers] no longer sends the tickets elsewhere), with the pre-bill after
// a total (SWx04) and the receipt after a settlement (SWx06) switched on. A
// ticket whose printer does not answer leaves the total and the settlement
// right, and the answer says it did not print.
class HandheldSitePrinterTest : public HandheldTicketRoadTest {
 protected:
  void Prepare() override {
    db_->Open().Execute(
        "UPDATE H_S_Character SET Selected = 1 WHERE Character_ID IN "
        "('SWx04', 'SWx06')");
    app_.WriteFile("SystemSet/LocalSysInfo.ini",
                   "[Printers]\r\n*=folder:elsewhere\r\n");
  }

  // Line 2 of the back-end's last answer (TXT\R1.TXT).
  std::string LastAnswerLine2() const {
    const std::string text =
        platform::text::FromGbk(platform::text::GbkText::FromBytes(
            app_.ReadFile("txt/R1.TXT").value_or("")));
    const std::size_t first = text.find("\r\n");
    if (first == std::string::npos) return "";
    const std::size_t second = text.find("\r\n", first + 2);
    return text.substr(first + 2, second == std::string::npos
                                      ? std::string::npos
                                      : second - first - 2);
  }
};

TEST_P(HandheldSitePrinterTest, PrintsPreBillAndReceiptOrSaysWhyNot) {
  if (HasFailure()) return;
  OpenAndOrder("A001", "2", {Row("2", "02101", "1", "份")});
  ASSERT_EQ(Total("A001"), Yuan(38));
  const tools::ReplyVerdict printed = tools::JudgeReply(
      Exchange(tools::PrintBillRequest(Envelope(), "A001", "0001")));
  EXPECT_EQ(printed.describe, "打结账单成功！");
  EXPECT_EQ(Jobs("结帐单").size(), 1u);
  Accepted(PayBill("A001", "38", {{"Cash", "38"}}));
  EXPECT_EQ(LastAnswerLine2(), "结账成功！");
  EXPECT_EQ(Jobs("存档单").size(), 1u);
  EXPECT_FALSE(app_.Exists("elsewhere"));

  // The site's printer stops answering: the libraries read the routes at
  // every call.
  const std::string settings = app_.ReadFile("SystemSet/handSet.ini").value();
  const tools::LoopbackPort unanswered;
  const std::string gone =
      "tcp:127.0.0.1:" + std::to_string(unanswered.number());
  app_.WriteFile("SystemSet/handSet.ini",
                 settings.substr(0, settings.find("[Printers]")) +
                     "[Printers]\r\n*=" + gone + "\r\n");
  OpenAndOrder("A002", "2", {Row("3", "02101", "1", "份")});
  const tools::ReplyVerdict not_printed = tools::JudgeReply(
      Exchange(tools::PrintBillRequest(Envelope(), "A002", "0001")));
  EXPECT_EQ(not_printed.describe.rfind("打结账单错误,", 0), 0u)
      << not_printed.describe;
  EXPECT_NE(not_printed.describe.find("打印机未连接"), std::string::npos)
      << not_printed.describe;
  ASSERT_TRUE(LastBill("A002"));
  EXPECT_TRUE(
      LastBill("A002")->AsBool("IfBillChecked"));  // totalled all the same

  Accepted(PayBill("A002", "38", {{"Cash", "38"}}));
  const auto bill = LastBill("A002");
  ASSERT_TRUE(bill);
  EXPECT_EQ(bill->AsInt("CurrentStatus"), 1);
  EXPECT_EQ(bill->AsMoney("ActualPay"), Yuan(38));
  const std::string answer = LastAnswerLine2();
  EXPECT_EQ(answer.rfind("结账成功！存档单未打印,", 0), 0u) << answer;
  EXPECT_NE(answer.find("打印机未连接"), std::string::npos) << answer;
  EXPECT_EQ(Jobs("存档单").size(), 1u);  // the first bill's alone
  // The back-end's log says so too.
  const std::string logs = app_.LogsText(/*gate_files=*/false);
  for (const char* note : {"A002 结账单未打印,", "A002 存档单未打印,"}) {
    EXPECT_NE(logs.find(platform::text::ToGbk(note).bytes()), std::string::npos)
        << note;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Backends, HandheldSitePrinterTest,
    testing::Values(Backend::kSqlite, Backend::kPostgresql),
    [](const auto& info) {
      return std::string(backoffice::common::testing::BackendName(info.param));
    });

}  // namespace
}  // namespace e2e
