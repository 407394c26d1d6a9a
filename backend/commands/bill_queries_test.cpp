/*
 * Tests the bill query commands against a BackEndFixture on SQLite and, when configured, on
 * Postgresql. Each test logs handset 1 on as operator 0001, opens tables and orders dishes through
 * the same requests a handheld sends. It then compares the answers, decoded to UTF-8, line by
 * line. DishLine rebuilds the fixed-width dish line from its fields. Order sets every order time
 * to one moment, so the time column is known.
 */
#include "backend/commands/bill_queries.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "backend/commands/back_end_fixture.h"
#include "backoffice/common/data/demo_database.h"
#include "platform/files/app_dir.h"
#include "platform/text/cp936.h"

namespace backend {
namespace {

using platform::db::Backend;
using testing::BackEndFixture;
using testing::DeskRequest;
using testing::Dish;
using testing::OrderRequest;
using Lines = std::vector<std::string>;

// A run of `count` blanks.
std::string B(int count) { return std::string(count, ' '); }

// A dish line of the bill query as the handheld's gateway reads it: the
// marker "⊙" at column 29, price, who ordered, time and flavours after it.
std::string DishLine(const std::string& name, int name_pad,
                     const std::string& amount, const std::string& unit,
                     const std::string& mark, const std::string& price,
                     const std::string& flavour, int flavour_pad,
                     const std::string& number) {
  // Name plus padding fills 20 GBK bytes ("宫保鸡丁" is 8 bytes plus 12 blanks); quantity, unit and
  // marker take 4 each, price 9, waiter 10 and time 8, and flavour plus padding 40, followed by
  // the order number.
  return name + B(name_pad) + amount + unit + mark + price +
         B(9 - static_cast<int>(price.size())) + "张三" + B(6) + "12:34:56" +
         flavour + B(flavour_pad) + number;
}

class BillQueryTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    // Make returns null for Postgresql when no server is configured, and the test is skipped.
    f_ = BackEndFixture::Make(GetParam());
    if (!f_) GTEST_SKIP() << "QV_TEST_PG is not set";
    // Terminal 1 logs on as operator 0001; most tests ask from this terminal.
    ASSERT_EQ(BackEndFixture::Text(f_->Login("1", "0001", "1234"))[1],
              "1 登录成功");
  }

  void Open(const std::string& desk, int guests = 4) {
    ASSERT_EQ(BackEndFixture::Text(f_->OpenTable("1", desk, guests, "0001"))[1],
              "开台成功!");
  }
  void Order(const std::vector<testing::DishSpec>& dishes,
             const std::string& desk = "A001") {
    // The order time sent is overwritten below on every detail row of every bill.
    ASSERT_EQ(BackEndFixture::Text(
                  f_->Send(OrderRequest("1", desk, "12:34:56", dishes)))[1],
              "点菜成功!");
    // A fixed time of order for the answers below.
    f_->Open().Execute("UPDATE H_C_BillDetail SET Dish_OrderTime = ?",
                       {*platform::db::MakeDateTime(2024, 6, 1, 12, 34, 56)});
  }
  void Execute(const std::string& sql) { f_->Open().Execute(sql); }
  Lines Ask(const std::string& code, const std::string& desk,
            const std::string& terminal = "1") {
    // Sends a request carrying only `code`, terminal and desk, and decodes the answer.
    return BackEndFixture::Text(f_->Send(DeskRequest(code, terminal, desk)));
  }

  std::unique_ptr<BackEndFixture> f_;
};

TEST_P(BillQueryTest, ShowsAnOpenBillLineByLine) {
  Open("A001");
  Order({Dish("02101").Qty("2").Flavours("少辣"), Dish("01101"),
         Dish("03101").Qty("3"), Dish("04101").Unit("瓶")});
  Execute(
      "UPDATE H_C_BillDetail SET Dish_Statue_Free = 1 WHERE Dish_ID = "
      "'04101'");
  // 2×38 + 12.5 + 3×1.5 + 8 = 101.00; the shown lines sum to 93.00, and no adjustment line
  // follows.
  EXPECT_EQ(
      Ask("ZDCX", "A001"),
      (Lines{
          "ZDCX 1",
          // TotalMealMoney counts the free beer; the lines shown do not.
          "人数4 共4道菜,合计101.00",
          DishLine("宫保鸡丁", 12, "   2", "份  ", "⊙  ", "38", "少辣", 36,
                   "1"),
          DishLine("拍黄瓜", 14, "   1", "份  ", "⊙  ", "12.5", "", 40, "2"),
          DishLine("米饭", 16, "   3", "份  ", "⊙  ", "1.5", "", 40, "3"),
          // A free line: "$" after the marker.
          DishLine("青岛啤酒", 12, "   1", "瓶  ", "⊙$ ", "8", "", 40, "4"),
      }));
}

TEST_P(BillQueryTest, AddsTheRoundingOfTheShownLinesAsAnAdjustment) {
  // Rebuilds the fixture with PrecisionNum 1 set before use, so open bills round to whole yuan.
  f_ = BackEndFixture::Make(GetParam(), [](platform::db::Connection& conn) {
    conn.Execute("UPDATE H_S_CheckPrecision SET PrecisionNum = 1");
  });
  ASSERT_EQ(BackEndFixture::Text(f_->Login("1", "0001", "1234"))[1],
            "1 登录成功");
  Open("A001");
  // 17.40 + 32 + 8 = 57.40, shown to whole yuan as 57.
  Order({Dish("02104").Qty("0.3").Unit("斤"), Dish("01102").Qty("2"),
         Dish("04101").Unit("瓶")});
  const Lines answer = Ask("ZDCX", "A001");
  // Header, summary, three dish lines and one adjustment line.
  ASSERT_EQ(answer.size(), 6u);
  EXPECT_EQ(answer[1], "人数4 共3道菜,合计57.40");
  EXPECT_EQ(answer[2],
            DishLine("清蒸鲈鱼", 12, " 0.3", "斤  ", "⊙  ", "58", "", 40, "1"));
  // 57 − 57.40 = −0.40, with the last line's waiter and time.
  EXPECT_EQ(answer[5], "折扣金额" + B(12) + "  1" + "例  " + "⊙  " + "-0.40" +
                           B(4) + "张三" + B(6) + "12:34:56" + B(40) + "0");

  // Totalled, the amount due and the lines' subtotals still differ by the
  // rounding.
  ASSERT_EQ(Ask("ZDYJ", "A001")[1], "人数4 共3道菜,合计57.40,应收57.00");
  // Once checked, the bill compares its due 57.00 with the subtotals' 57.40 and shows the same
  // adjustment.
  EXPECT_EQ(Ask("ZDCX", "A001").back(), answer[5]);
}

TEST_P(BillQueryTest, ATotalledBillWhoseDueIsItsLinesHasNoAdjustment) {
  Open("A001");
  Order({Dish("02101").Qty("2"), Dish("01101")});
  // 2×38 + 12.5 = 88.50 equals the due, so no adjustment line is added.
  const Lines answer = Ask("ZDYJ", "A001");
  EXPECT_EQ(
      answer,
      (Lines{
          "ZDYJ 1", "人数4 共2道菜,合计88.50,应收88.50",
          DishLine("宫保鸡丁", 12, "   2", "份  ", "⊙  ", "38", "", 40, "1"),
          DishLine("拍黄瓜", 14, "   1", "份  ", "⊙  ", "12.5", "", 40, "2")}));
  Lines query = answer;
  // ZDCX gives the same lines as ZDYJ apart from the header.
  query[0] = "ZDCX 1";
  EXPECT_EQ(Ask("ZDCX", "A001"), query);
}

TEST_P(BillQueryTest, APackageBillShowsItsPriceAndItsMembersUnpriced) {
  Open("A001");
  Order({Dish("02101"), Dish("01101")});
  // Every bill gets a package price of 300, and 01101 becomes its member.
  Execute("UPDATE H_C_BillInfo SET TableMealMoney = 300");
  Execute(
      "UPDATE H_C_BillDetail SET Dish_Statue_TableSet = 1 WHERE Dish_ID = "
      "'01101'");
  const Lines answer = Ask("ZDCX", "A001");
  ASSERT_EQ(answer.size(), 5u);
  // Price 300 in its 9 columns; every field after it is blank.
  EXPECT_EQ(answer[2], "包桌" + B(16) + "   1" + B(4) + "⊙  " + "300" + B(6) +
                           B(10) + B(7) + B(40) + " ");
  // The package member first, without its price, then the other lines.
  EXPECT_EQ(answer[3],
            DishLine("拍黄瓜", 14, "   1", "份  ", "⊙  ", "", "", 40, "2"));
  EXPECT_EQ(answer[4],
            DishLine("宫保鸡丁", 12, "   1", "份  ", "⊙  ", "38", "", 40, "1"));
}

TEST_P(BillQueryTest, RefusesWithTheCheckTexts) {
  Open("A001");
  // Terminal 3 logs on as 0002, whose "0303" right is then deleted; terminal 2 never logs on.
  ASSERT_EQ(BackEndFixture::Text(f_->Login("3", "0002", "5678"))[1],
            "1 登录成功");
  Execute(
      "DELETE FROM H_S_Privilege WHERE OperateID = '0002' AND ModuleID = "
      "'0303'");
  struct Case {
    const char* terminal;
    const char* desk;
    const char* want;
  };
  const Case cases[] = {
      {"1", "A002", "桌台是空台!"},
      // "A001" begins the longer table number: not its bill.
      {"1", "A012", "桌台是空台!"},
      {"9", "A001", "9 手持设备超限!"},
      {"X", "A001", "X 手持设备超限!"},  // no number
      {"2", "A001", "请重新登陆后操作"},
      {"3", "A001", "0002 工号未设置 查单 权限."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desk + std::string(" at ") + c.terminal);
    EXPECT_EQ(Ask("ZDCX", c.desk, c.terminal),
              (Lines{"ZDCX " + std::string(c.terminal), c.want}));
  }
}

TEST_P(BillQueryTest, AnEmptyTableRewritesTheSoldOutTableForAnyHandset) {
  const platform::files::ScopedAppDir app_dir(f_->dir());
  // Both the empty desk and "0000" take the sold-out path, even from terminal 9, which the handset
  // check would refuse.
  for (const char* desk : {"", "0000"}) {
    SCOPED_TRACE(desk);
    // TXT is removed first, so the file's presence proves it was written again.
    std::filesystem::remove_all(f_->dir() / "TXT");
    EXPECT_EQ(Ask("ZDCX", desk, "9"), (Lines{"ZDCX 9", " "}));
    EXPECT_TRUE(std::filesystem::exists(f_->dir() / "TXT" / "沽清表.txt"));
  }
}

TEST_P(BillQueryTest, ListsTheTablesWithAnOpenBill) {
  // A ZZSX request holds only a head line with the device id; no desk is needed.
  gate::GateRequest request("ZZSX", "1");
  request.Add(gate::GateLineBuilder("ZZSX", gate::LineKind::kHead)
                  .Set("device_id", "ZMT0000001"));
  // With no open bill, only the header comes back.
  EXPECT_EQ(BackEndFixture::Text(f_->Send(request)), (Lines{"ZZSX 1"}));
  Open("B001");
  Open("A012");
  EXPECT_EQ(BackEndFixture::Text(f_->Send(request)),
            (Lines{"ZZSX 1", "A012开台", "B001开台"}));
}

TEST_P(BillQueryTest, DiscountTotalAnswersSuccessAndTheBillsAmounts) {
  // With no open bill, the answer is the success line alone; terminal 2, which never logged on, is
  // refused.
  EXPECT_EQ(Ask("ZDZ", "A001"), (Lines{"ZDZ  1", "A001折扣成功！"}));
  EXPECT_EQ(Ask("ZDZ", "A001", "2"), (Lines{"ZDZ  2", "请重新登陆后操作"}));
  Open("A001");
  Order({Dish("02101"), Dish("01101")});
  EXPECT_EQ(Ask("ZDZ", "A001"),
            (Lines{"ZDZ  1", "A001折扣成功！", "点单合计：50.50"}));
  Execute("UPDATE H_C_BillInfo SET IfBillChecked = 1, ActualPay = 45.45");
  EXPECT_EQ(Ask("ZDZ", "A001"),
            (Lines{"ZDZ  1", "A001折扣成功！", "点单合计：    50.50",
                   "优惠金额：     5.05", "---------------------",
                   "应收金额：    45.45"}));
  // 50.5 formats as 50.50, equal to the business amount, so the breakdown collapses to one line.
  Execute("UPDATE H_C_BillInfo SET ActualPay = 50.5");
  EXPECT_EQ(Ask("ZDZ", "A001"),
            (Lines{"ZDZ  1", "A001折扣成功！", "点单合计：50.50"}));
}

// The date of a fixed moment, whatever the zone: noon UTC is the same day
// from UTC-11 to UTC+11.
class NoonClock final : public platform::core::Clock {
 public:
  // Noon UTC on 2024-06-01.
  std::chrono::system_clock::time_point Now() const override {
    return std::chrono::sys_days(std::chrono::year_month_day(
               std::chrono::year(2024), std::chrono::month(6),
               std::chrono::day(1))) +
           std::chrono::hours(12);
  }
  // DoReservationInfo reads only Now; this value is a fixed default.
  std::chrono::steady_clock::time_point Steady() const override {
    return std::chrono::steady_clock::time_point();
  }
};

TEST(ReservationTest, AnswersTheFixedTexts) {
  GateCall call{platform::text::ToGbk("THYD"), platform::text::ToGbk("THYD 1")};
  // A lowercase header in the input shows the lines are replaced wholesale, with the header taken
  // from `call`.
  GateLines lines{platform::text::ToGbk("thyd 1")};
  DoReservationInfo(NoonClock(), call, lines);
  EXPECT_EQ(BackEndFixture::Text(lines),
            (Lines{"THYD 1", "客户姓名", "1390000000", "2024-06-01",
                   "2024-06-01", "1"}));

  gate::GateRequest arrive("YDDD", "1");
  arrive.Add(gate::GateLineBuilder("YDDD", gate::LineKind::kHead)
                 .Set("desk", "A001")
                 .Set("uid", "PDA00001"));
  lines = arrive.lines();
  DoReservationArrive(
      {platform::text::ToGbk("YDDD"), platform::text::ToGbk("YDDD 1")}, lines);
  EXPECT_EQ(BackEndFixture::Text(lines), (Lines{"YDDD 1", "A001预定抵达"}));
}

INSTANTIATE_TEST_SUITE_P(
    Backends, BillQueryTest,
    ::testing::Values(Backend::kSqlite, Backend::kPostgresql),
    [](const auto& info) {
      // Each instance is named after its backend.
      return std::string(backoffice::common::testing::BackendName(info.param));
    });

}  // namespace
}  // namespace backend
