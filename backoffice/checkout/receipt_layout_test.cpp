/*
 * Checks receipt building against exact expected text. Each test starts from the one plain bill of
 * table A001 and changes only the fields under test. It then builds through Build at 32 columns
 * with a fixed print time and compares either the whole result or a Slice of it. The expected
 * lines are the builder's output after Utf8, so prefixes such as "<I>", "<H>" and "<WH>" appear in
 * them as text. PaymentLines and Pay narrow the comparison to the payment block, and
 * ReceiptClosingLines and ReceiptFeedLines are checked on their own at the end.
 */
#include "backoffice/checkout/receipt_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backoffice/common/print/ticket_test_support.h"

namespace backoffice::checkout {
namespace {

using common::TicketDishLine;
using common::testing::At;
using common::testing::B;
using common::testing::D;
using common::testing::MarkerProfile;
using common::testing::Slice;
using common::testing::Switches;
using common::testing::Utf8;
using common::testing::Yuan;
using platform::money::Money;
using Lines = std::vector<std::string>;

// A dish line whose kind is the first two digits of its code.
TicketDishLine Dish(std::int64_t id, const char* dish, const char* name,
                    Money price, Money amount, Money sub_total,
                    const char* unit = "份") {
  TicketDishLine line =
      common::testing::Dish(id, dish, name, price, amount, sub_total, unit);
  // The type is cut from the dish code, so "02101" gets type "02" and "01101" gets "01". The group
  // test expects 凉菜 ("01") ahead of 热菜 ("02") even though a 热菜 line comes first in its input.
  line.dsTypeID = std::string(dish).substr(0, 2);
  return line;
}

common::TicketLabels DefaultLabels() {
  // Every Build call prints with the shared default labels made from ReceiptLabels().
  return common::DefaultTicketLabels(ReceiptLabels());
}

// A bill of table A001 at counter 1, made at 18:30:15 and paid at 19:45:30.
ReceiptInput PlainInput() {
  // Cashier 0001 李四, counter 1 and serial 7 appear in the full receipts below as "操作:李四", "收款台:1"
  // and the lone "7" line.
  ReceiptInput in;
  in.BillID = "240601000012";
  in.shop.ShortName = "千味小馆";
  in.bill = common::testing::PlainTicketBill();
  common::TicketBill& bill = in.bill;
  bill.Casher_ID = "0001";
  bill.Casher_Name = "李四";
  bill.PayBillComputer_ID = 1;
  bill.Lsh = 7;
  bill.MakeBillTime = At(2024, 6, 1, 18, 30, 15);
  bill.PayBillTime = At(2024, 6, 1, 19, 45, 30);
  return in;
}

Lines Build(const ReceiptInput& in, const common::SystemFlags& flags,
            int width = 32) {
  // The print time is fixed at 19:46 so that the header's "时间:06-01 19:46" is the same on every
  // run. The width defaults to the 32 columns in which the expected spacing is counted.
  return Utf8(BuildReceiptLines(in, MarkerProfile(width), flags,
                                DefaultLabels(), At(2024, 6, 1, 19, 46)));
}

const std::string kRule = common::testing::Rule();
// The explicit length 4 keeps the NUL byte after "<N>". Built from the bare literal, the string
// would stop at that NUL.
const std::string kPaySeparator = std::string("<N>\0", 4) + D(32);

// Worked numbers: 76 plus 12.50 gives the 88.50 dish total. The free beer's 8 is not added in, and
// its subtotal column prints "赠送" instead.
TEST(BuildReceiptLinesTest, AnOrdinaryBillLineByLine) {
  ReceiptInput in = PlainInput();
  in.Options = "*_Pad";
  in.bill.ActualPay = Yuan(88, 50);
  in.bill.OddDishMoney = Yuan(88, 50);
  in.lines = {Dish(1, "02101", "宫保鸡丁", Yuan(38), Yuan(2), Yuan(76)),
              Dish(2, "01101", "拍黄瓜", Yuan(12, 50), Yuan(1), Yuan(12, 50)),
              Dish(3, "04101", "青岛啤酒", Yuan(8), Yuan(1), Yuan(8), "瓶")};
  in.lines[2].Dish_Statue_Free = true;
  ReceiptPayment cash;
  cash.PayMode = 0;
  cash.PayModeName = "现金";
  cash.PayAmount = Yuan(88, 50);
  // On this cash row MoneyParam1 is what was tendered: 100.00 against 88.50 paid prints
  // "付款:100.00" and the 11.50 of "找零".
  cash.MoneyParam1 = Yuan(100);
  in.payments = {cash};

  EXPECT_EQ(
      Build(in, Switches({"SB02", "SB03"})),
      (Lines{
          "<I><W>*_Pad",
          "<I><WH>" + B(1) + "千味小馆存档单",
          "<WH>" + B(8) + "7",
          "<I> ",
          "<H>单号:240601000012时间:06-01 19:46",
          kRule,
          "台号:A001[大厅1号] 人数:4 服务员:张三 操作:李四",
          kRule,
          "项目名称" + B(2) + B(3) + "单价" + B(3) + "数量" + B(4) + "小计",
          "<I>",
          // Name, 2 blanks, price in 7, quantity in 7, subtotal in 8:
          // 32 bytes.
          "宫保鸡丁" + B(2) + B(5) + "38" + B(6) + "2" + B(6) + "76",
          "拍黄瓜" + B(4) + B(3) + "12.5" + B(6) + "1" + B(4) + "12.5",
          "青岛啤酒" + B(2) + B(6) + "8" + B(6) + "1" + B(4) + "赠送",
          kRule,
          "菜品金额:" + B(18) + "88.50",
          kRule,
          "<WH>" + B(1) + "实收金额:88.50",
          kRule,
          "开单:24-06-01 18:30" + B(5) + "收款台:1",
          "操作员:0001(李四)",
          "其中:",
          D(32),
          "  1.现金" + B(19) + "88.50",
          // Tendered and change end 8 columns before the edge.
          B(8) + "付款:" + B(5) + "100.00",
          B(8) + "找零:" + B(6) + "11.50",
          kPaySeparator,
          "paybilltm:24-06-01 19:45:30",
      }));
}

TEST(BuildReceiptLinesTest, ABillWithoutItsOpenTimeLeavesTheFieldBlank) {
  ReceiptInput in = PlainInput();
  in.bill.MakeBillTime = platform::db::ZeroDateTime();
  // A zero date leaves 14 blanks where "24-06-01 18:30" (14 characters) would stand, so "收款台:1"
  // keeps its column.
  EXPECT_EQ(Slice(Build(in, Switches({})), "开单:", 1),
            (Lines{"开单:" + B(14) + B(5) + "收款台:1"}));
}

// Worked numbers: original prices 38 + 12.50 + 2×8 make the 66.50 dish total. Member prices 36 +
// 10 + 16 make 62.00, so the Vip line shows 66.50 − 62.00 = 4.50. The 90 rate takes 10% of 62.00,
// which is 6.20, leaving the 55.80 paid.
TEST(BuildReceiptLinesTest, AMemberBillWithItsDiscounts) {
  ReceiptInput in = PlainInput();
  common::TicketBill& bill = in.bill;
  bill.BillParameter = 5;  // member prices, discount of the whole bill
  bill.BillMarkType = 3;
  bill.discountRate = 90;
  bill.CustAmount = 2;
  bill.OddDishMoney = Yuan(62);
  bill.VipFavMoney = Yuan(4, 50);
  bill.FavourMoney = Yuan(4, 50);  // all of it the member saving
  bill.DisCount = Yuan(6, 20);
  bill.AllDisCountMoney = Yuan(62);
  bill.NotDisCountMoney = Yuan(16);
  bill.CanDisCountMoney = Yuan(46);
  bill.ActualPay = Yuan(55, 80);
  bill.DstCard_ID = "8001";
  bill.Guest_Name = "王老板";
  TicketDishLine chicken =
      Dish(1, "02101", "宫保鸡丁", Yuan(36), Yuan(1), Yuan(36));
  chicken.Dish_OriginalPrice = Yuan(38);
  TicketDishLine cucumber =
      Dish(2, "01101", "拍黄瓜", Yuan(10), Yuan(1), Yuan(10));
  cucumber.Dish_OriginalPrice = Yuan(12, 50);
  cucumber.dishdiscount = true;
  TicketDishLine beer =
      Dish(3, "04101", "青岛啤酒", Yuan(8), Yuan(2), Yuan(16), "瓶");
  beer.ifNotAllBillDst = true;
  in.lines = {chicken, cucumber, beer};

  const Lines lines =
      Build(in, Switches({"SB01", "SB03", "SB43", "SC13", "SP10", "SP25"}));
  EXPECT_EQ(lines[0], "<I><WH>★千味小馆存档单");  // 16 bytes: no blanks
  // In this layout the hall leads as "厅号:1", and the table line carries no waiter.
  EXPECT_EQ(Slice(lines, "<H>厅号", 1),
            (Lines{"<H>厅号:1 台号:A001 人数:2 操作:李四"}));
  // Each dish prints original/member price, e.g. "38/36". The beer prints its equal prices as
  // "8/8".
  EXPECT_EQ(
      Slice(lines, "<H>项目名称", 25),
      (Lines{
          "<H>项目名称" + B(1) + "单价/会员" + B(3) + "数量" + B(4) + "小计",
          "<I>",
          // The whole bill's discount marks every line but one of its own
          // discount ("z") and one left out of it.
          "<H>%宫保鸡丁" + B(1) + B(1) + "38/36" + B(1) + B(6) + "1" + B(6) +
              "36",
          "<H>z拍黄瓜" + B(3) + "12.5/10" + B(1) + B(6) + "1" + B(6) + "10",
          "<H>青岛啤酒" + B(2) + B(2) + "8/8" + B(2) + B(6) + "2" + B(6) + "16",
          kRule,
          "<H>菜品金额:" + B(18) + "66.50",
          "<H>Vip优惠:" + B(19) + "-4.50",
          "<H>贵宾折扣,90折,折减:" + B(8) + "-6.20",
          "<H>  不打折消费:" + B(15) + "0.00",
          "<H>  可打折消费:" + B(14) + "62.00",
          kRule,
          "<WH>" + B(1) + "实收金额:55.80",
          kRule,
          "卡号:8001  名称:王老板",
          kRule,
          "开单:24-06-01 18:30" + B(5) + "收款台:1",
          "操作员:0001(李四)",
          "其中:",
          D(32),
          "paybilltm:24-06-01 19:45:30",
      }));
}

// Worked numbers: the table set's 288.00 plus 40.00 of dishes ordered apart give the 328.00 dish
// total and amount paid. The free 鱼香肉丝 leaves the 热菜 subtotal at the 38.00 of 宫保鸡丁 alone.
TEST(BuildReceiptLinesTest, AGroupBillWithItsTableSetAndDishTypes) {
  ReceiptInput in = PlainInput();
  in.BillType = 4;  // grouped by dish type
  common::TicketBill& bill = in.bill;
  bill.BillParameter = 2;
  bill.TableMealMoney = Yuan(288);
  bill.OddDishMoney = Yuan(40);
  bill.ActualPay = Yuan(328);
  TicketDishLine table_set =
      Dish(1, "05001", "包桌套餐", Yuan(288), Yuan(1), Yuan(288), "桌");
  table_set.Dish_Statue_TableSet = true;
  table_set.Dish_Class = 4;
  TicketDishLine fish =
      Dish(4, "02102", "鱼香肉丝", Yuan(28), Yuan(1), Yuan(28));
  fish.Dish_Statue_Free = true;
  in.lines = {
      table_set, Dish(2, "02101", "宫保鸡丁", Yuan(38), Yuan(1), Yuan(38)),
      Dish(3, "01101", "拍黄瓜", Yuan(12, 50), Yuan(1), Yuan(12, 50)), fish};
  in.lines[0].dsTypeName = "套餐";
  in.lines[1].dsTypeName = "热菜";
  in.lines[2].dsTypeName = "凉菜";
  in.lines[3].dsTypeName = "热菜";
  // The set lists only members whose first field matches its code "05001". The "05009" member (米饭)
  // does not appear in the expected lines.
  in.members = {{"05001", 1, "02101", "宫保鸡丁", "份", Yuan(1)},
                {"05001", 1, "04101", "青岛啤酒", "瓶", Yuan(2)},
                {"05009", 1, "03101", "米饭", "碗", Yuan(9)}};

  const Lines lines = Build(in, Switches({"SC29", "SP20", "SP32"}));
  EXPECT_EQ(Slice(lines, "<I>", 100)[0], "<I><WH>" + B(1) + "千味小馆存档单");
  // "实收金额:328.00" is one character longer than "实收金额:88.50", and its leading blanks drop from one
  // to none.
  EXPECT_EQ(
      Slice(lines, "项目名称", 24),
      (Lines{
          "项目名称" + B(2) + B(3) + "单价" + B(3) + "数量" + B(4) + "小计",
          "<I>",
          B(10) + "团体标准:" + B(7) + "288.00",
          "<I>",
          "包桌套餐" + B(13) + "1桌",
          "  ┗宫保鸡丁" + B(4) + B(5) + "1份",
          "  ┗青岛啤酒" + B(4) + B(5) + "2瓶",
          kRule,
          B(10) + "零点金额:" + B(8) + "40.00",
          "<I>",
          // Types in order; two lines a dish (SP32); the free dish adds
          // nothing to its type; the table-set line is in no group.
          "拍黄瓜" + B(4),
          B(10) + B(3) + "12.5" + B(4) + "1份" + B(4) + "12.5",
          B(6) + "凉菜 小计:--------" + B(3) + "12.50",
          "<I>",
          "宫保鸡丁" + B(2),
          B(10) + B(5) + "38" + B(4) + "1份" + B(6) + "38",
          "鱼香肉丝" + B(2),
          B(10) + B(5) + "28" + B(4) + "1份" + B(4) + "赠送",
          B(6) + "热菜 小计:--------" + B(3) + "38.00",
          "<I>",
          kRule,
          "菜品金额:" + B(17) + "328.00",
          kRule,
          "<WH>" + B(0) + "实收金额:328.00",
      }));
}

// The lines a payment row prints, between "其中:" and the last line.
Lines PaymentLines(const std::vector<ReceiptPayment>& payments,
                   const std::vector<ReceiptMealTicket>& tickets = {}) {
  // The plain bill is built with no switches, so callers differ only in their payments and meal
  // tickets.
  ReceiptInput in = PlainInput();
  in.payments = payments;
  in.meal_tickets = tickets;
  const Lines lines = Build(in, Switches({}));
  Lines rows = Slice(lines, "其中:", lines.size());
  // Drops the first two sliced lines, "其中:" and the line after it, so rows start at the first
  // payment row.
  rows.erase(rows.begin(), rows.begin() + 2);
  // Drops the closing "paybilltm:" line.
  rows.pop_back();
  return rows;
}

// A row with only mode, name and amount set; the cases add card numbers, names and balances on top
// of it.
ReceiptPayment Pay(int mode, const char* name, Money amount) {
  ReceiptPayment pay;
  pay.PayMode = mode;
  pay.PayModeName = name;
  pay.PayAmount = amount;
  return pay;
}

// Each case builds a bill with that one payment and compares the whole block it prints, up to and
// including the separator closing the row.
TEST(BuildReceiptLinesTest, EachKindOfPaymentRow) {
  struct Case {
    const char* why;
    ReceiptPayment pay;
    Lines want;
  };
  ReceiptPayment card = Pay(3, "储值卡", Yuan(30));
  card.Param1 = "6001";
  card.Param2 = "王老板";
  card.PayModeparamName = "金卡";
  card.MoneyParam1 = Yuan(100);
  // Balances print as given: 100.00 before, 30.00 spent, 70.00 after.
  card.MoneyParam2 = Yuan(70);
  ReceiptPayment credit = Pay(5, "挂账", Yuan(120));
  credit.Param1 = "900001";
  credit.Param2 = "王老板";
  credit.PayModeparamName = "月结";
  ReceiptPayment online = Pay(31, "线上储值", Yuan(20));
  online.Param1 = "13900000003";
  // The param name "pay_mc" prints as "[会员扫码]" after the card number.
  online.PayModeparamName = "pay_mc";
  ReceiptPayment points = Pay(34, "线上积分", Yuan(5));
  points.Param1 = "13900000003";
  points.PayModeparamName = "李";
  points.MoneyParam1 = Yuan(50);
  // Points print like balances: 50 before, 5 used, 45 after.
  points.MoneyParam2 = Yuan(45);
  ReceiptPayment coupon = Pay(33, "代金券", Yuan(10));
  ReceiptPayment cash_exact = Pay(0, "现金", Yuan(88));
  cash_exact.MoneyParam1 = Yuan(100);
  cash_exact.YF = 2;  // not loaded: no change lines
  const Case cases[] = {
      {"stored value with balances and a signature",
       card,
       {"  1.储值卡", B(4) + "名称:王老板", B(4) + "卡号:6001[金卡]",
        B(8) + "消费前余额:" + B(7) + "100.00",
        B(8) + "本次消费:" + B(10) + "30.00",
        B(8) + "消费后余额:" + B(8) + "70.00", "", "",
        "<W>  贵宾签字:", kPaySeparator}},
      {"guest credit too long for one line: the amount goes below",
       credit,
       {"  1.挂账(王老板)[月结,900001]", B(26) + "120.00", "", "",
        "<W>  贵宾签字:", kPaySeparator}},
      {"online stored value without a balance: head, card, amount",
       online,
       {"  1.线上储值", B(4) + "卡号:13900000003[会员扫码]",
        B(8) + "本次消费:" + B(10) + "20.00", kPaySeparator}},
      {"online points with balances",
       points,
       {"  1.线上积分", B(4) + "卡号:13900000003[李]",
        B(8) + "消费前积分:" + B(8) + "50.00",
        B(8) + "本次使用:" + B(11) + "5.00",
        B(8) + "消费后积分:" + B(8) + "45.00", kPaySeparator}},
      {"a coupon without a card number",
       coupon,
       {"  1.代金券", B(8) + "本次使用:" + B(10) + "10.00", kPaySeparator}},
      {"cash of a row not loaded prints no change",
       cash_exact,
       {"  1.现金" + B(19) + "88.00", kPaySeparator}},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE attaches the case's reason to any failure inside the loop, so a mismatch names
    // its case.
    SCOPED_TRACE(c.why);
    EXPECT_EQ(PaymentLines({c.pay}), c.want);
  }
  // Meal tickets list each ticket kind; rows count from 1.
  EXPECT_EQ(PaymentLines({Pay(0, "现金", Yuan(8)), Pay(6, "餐券", Yuan(100))},
                         {{"50元券", 2, Yuan(100)}}),
            (Lines{"  1.现金" + B(20) + "8.00", kPaySeparator,
                   "  2.餐券" + B(18) + "100.00",
                   B(8) + "50元券(2张)" + B(1) + B(3) + "100" + B(6),
                   kPaySeparator}));
}

// Worked return coupon: TicketTotal 300 exceeds the 250 paid, so 250 is printed as returnable.
// With MaxMoney 200, EachMoney 100 and TicketMoney 10, the printed return is 20.00, that is two
// steps of 100 at 10 each.
TEST(BuildReceiptLinesTest, HistoryCancelledDishesAndCoupons) {
  ReceiptInput in = PlainInput();
  in.bill.ActualPay = Yuan(250);
  in.bill.TicketTotal = Yuan(300);  // above what was paid: 250 counts
  in.shop.MaxMoney = Yuan(200);
  in.shop.EachMoney = Yuan(100);
  in.shop.TicketMoney = Yuan(10);
  // Collect rows print in the order given, here newest first, numbered "2." and "1." from their
  // first field.
  in.collects = {{2, At(2024, 6, 1, 19, 40, 5), 90, Yuan(250)},
                 {1, At(2024, 6, 1, 19, 10, 0), 100, Yuan(260)}};
  in.cancels = {common::testing::CancelledCucumber(2)};
  const Lines lines = Build(in, Switches({"SC20", "SP12"}));
  EXPECT_EQ(Slice(lines, "可返券金额", 3),
            (Lines{"可返券金额:" + B(15) + "250.00",
                   "返券金额:" + B(18) + "20.00", kRule}));
  EXPECT_EQ(
      Slice(lines, "次数", 9),
      (Lines{"次数" + B(2) + "时间" + B(6) + "折扣" + B(8) + "金额",
             "2." + B(4) + "19:40:05" + B(3) + "90%" + B(6) + "250.00",
             "1." + B(4) + "19:10:00" + B(2) + "100%" + B(6) + "260.00",
             "退单明细:", "", "1.▲拍黄瓜" + B(10) + "1份" + B(4) + "12.50",
             "  24-06-01 18:50:01 客人不要", "paybilltm:24-06-01 19:45:30"}));
}

TEST(ReceiptClosingTest, WelcomeInitFeedAndCut) {
  const common::PrinterProfile profile = MarkerProfile(32, 3);
  // With SP30 on, the welcome text comes first as an "<H>" line; without it only the "<I> " line
  // is printed.
  EXPECT_EQ(Utf8(ReceiptClosingLines(profile, Switches({"SP30"}), "欢迎光临")),
            (Lines{"<H>欢迎光临", "<I> "}));
  EXPECT_EQ(Utf8(ReceiptClosingLines(profile, Switches({}), "欢迎光临")),
            (Lines{"<I> "}));
  // The profile's second argument is 3 here, and the feed prints three " " lines before "<C>".
  EXPECT_EQ(Utf8(ReceiptFeedLines(profile)), (Lines{" ", " ", " ", "<C>"}));
}

}  // namespace
}  // namespace backoffice::checkout
