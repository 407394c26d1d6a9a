/*
 * Checks the exact lines that BuildPreBillLines and PreBillFooterLines produce for a 32-byte
 * marker profile, so printer commands show in the expected strings as tags such as <I>, <WH>, <W>,
 * <H> and <C>. There are four kinds of bill: ordinary, member with discounts and card, group with
 * a table set and item groups, and one with tickets, savings, rounding and cancelled dishes. Then
 * comes the footer. Every bill test starts from PlainInput, builds its dish lines with the local
 * Dish helper, and calls Build, which fixes the labels, the profile and the clock.
 */
#include "backoffice/summary/pre_bill_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backoffice/common/print/ticket_test_support.h"

namespace backoffice::summary {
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

// A dish line of unit 1 in item `item` ("1" dishes, else drinks).
TicketDishLine Dish(std::int64_t id, const char* dish, const char* name,
                    Money price, Money amount, Money sub_total,
                    const char* unit = "份", const char* item = "1") {
  // The unit is set to 1 so the lines match vip_prices keys such as {"02101", 1}. The item name is
  // what the BillType 3 test prints in its group subtotals ("菜品 小计", "酒水 小计").
  TicketDishLine line =
      common::testing::Dish(id, dish, name, price, amount, sub_total, unit);
  line.Dish_UnitID = 1;
  line.Dish_ItemID = item;
  line.Dish_ItemName = std::string(item) == "1" ? "菜品" : "酒水";
  return line;
}

// These are the pre-bill's own default labels, so the expected strings carry their default wording
// ("菜品金额", "应收金额").
common::TicketLabels DefaultLabels() {
  return common::DefaultTicketLabels(PreBillLabels());
}

// Title stays blank, so the head prints ShortName plus "结帐单" ("千味小馆结帐单"). IfBillChecked is set to
// match a totalled bill.
PreBillInput PlainInput() {
  PreBillInput in;
  in.BillID = "240601000012";
  in.shop.ShortName = "千味小馆";
  in.bill = common::testing::PlainTicketBill();
  in.bill.IfBillChecked = true;
  return in;
}

// The clock 2024-06-01 19:46 shows in the head as "06-01 19:46", and the 32-byte width fixes every
// padding count in the expectations.
Lines Build(const PreBillInput& in, const common::SystemFlags& flags) {
  return Utf8(BuildPreBillLines(in, MarkerProfile(32), flags, DefaultLabels(),
                                At(2024, 6, 1, 19, 46)));
}

// This is the rule line that closes each block of money lines and the member card.
const std::string kRule = common::testing::Rule();

// A PrintTag that is not empty becomes the first line. The second dish's name, eight characters,
// is cut to the five that fit its column (10 bytes).
TEST(BuildPreBillLinesTest, AnOrdinaryBillLineByLine) {
  PreBillInput in = PlainInput();
  in.PrintTag = "*_Pad";
  in.bill.ActualPay = Yuan(88, 50);
  in.bill.OddDishMoney = Yuan(88, 50);
  in.lines = {Dish(1, "02101", "宫保鸡丁", Yuan(38), Yuan(2), Yuan(76)),
              // A name longer than its column is cut to it, at a character.
              Dish(2, "02105", "招牌酸菜鱼配米饭", Yuan(68), Yuan(1), Yuan(68)),
              Dish(3, "04101", "青岛啤酒", Yuan(8), Yuan(1), Yuan(8), "瓶")};
  // A free line prints "赠送" in place of its subtotal; its amount and unit still print.
  in.lines[2].Dish_Statue_Free = true;
  EXPECT_EQ(
      Build(in, Switches({"SB01", "SB02", "SB03", "SC29"})),
      (Lines{
          "<I>*_Pad",
          "<I><WH>" + B(1) + "千味小馆结帐单",
          "<WH>" + B(1) + "A001[大厅1号]",
          "<I> ",
          "<I>单号:240601000012时间:06-01 19:46",
          D(32),
          "厅号:1 人数:4 服务员:张三",
          D(32),
          "项目名称" + B(2) + B(3) + "单价" + B(3) + "数量" + B(4) + "小计",
          "<I>",
          "宫保鸡丁" + B(2) + B(5) + "38" + B(4) + "2份" + B(6) + "76",
          "招牌酸菜鱼" + B(5) + "68" + B(4) + "1份" + B(6) + "68",
          "青岛啤酒" + B(2) + B(6) + "8" + B(4) + "1瓶" + B(4) + "赠送",
          kRule,
          "菜品金额:" + B(18) + "88.50",
          kRule,
          "<W>" + B(1) + "应收金额:88.50",
          kRule,
      }));
}

TEST(BuildPreBillLinesTest, AMemberBillWithItsDiscountsAndCard) {
  PreBillInput in = PlainInput();
  common::TicketBill& bill = in.bill;
  bill.BillParameter = 5;
  bill.BillMarkType = 2;
  bill.discountRate = 90;
  bill.CustAmount = 2;
  bill.OddDishMoney = Yuan(52);
  bill.VipFavMoney = Yuan(2);
  bill.DisCount = Yuan(5, 20);
  bill.AllDisCountMoney = Yuan(52);
  bill.NotDisCountMoney = Yuan(16);
  bill.CanDisCountMoney = Yuan(36);
  bill.ActualPay = Yuan(46, 80);
  bill.DstCard_ID = "1234567890";
  bill.Guest_Name = "王老板";
  TicketDishLine chicken =
      Dish(1, "02101", "宫保鸡丁", Yuan(36), Yuan(1), Yuan(36));
  // With an original price of 38 and a price of 36, the 单价/会员 column reads "38/36".
  chicken.Dish_OriginalPrice = Yuan(38);
  TicketDishLine beer =
      Dish(2, "04101", "青岛啤酒", Yuan(8), Yuan(2), Yuan(16), "瓶");
  // Only the beer sets ifNotAllBillDst, and only the chicken's line carries the "%" in front.
  beer.ifNotAllBillDst = true;
  in.lines = {chicken, beer};

  EXPECT_EQ(
      Build(in, Switches({"SB43", "SC13", "SC14", "SC27", "SC30"})),
      (Lines{
          // The mark stands before the title, after its blanks.
          "<I><WH>" + B(1) + "▲千味小馆结帐单",
          "<WH>" + B(6) + "A001",
          "<I> ",
          "<I>单号:240601000012时间:06-01 19:46",
          D(32),
          " 人数:2",
          D(32),
          "<H>项目名称" + B(1) + "单价/会员" + B(3) + "数量" + B(4) + "小计",
          "<I>",
          "<H>%宫保鸡丁" + B(1) + B(1) + "38/36" + B(1) + B(6) + "1" + B(6) +
              "36",
          "<H>青岛啤酒" + B(2) + B(2) + "8/8" + B(2) + B(6) + "2" + B(6) + "16",
          kRule,
          "<H>菜品金额:" + B(18) + "54.00",
          "<H>Vip优惠:" + B(19) + "-2.00",
          "<H>贵宾折扣,90折,折减:" + B(8) + "-5.20",
          "<H>  不打折消费:" + B(15) + "0.00",
          "<H>  可打折消费:" + B(14) + "52.00",
          kRule,
          "<W>" + B(1) + "应收金额:46.80",
          kRule,
          "卡号:12345***90  名称:王老板",
          kRule,
      }));
}

// BillType 3 prints the table-set block first: "团体标准" with TableMealMoney, the set line, and its
// members under "┗" with their amounts. Then come "零点金额" with OddDishMoney and the other lines
// grouped by item, each group with its own subtotal. 拍黄瓜, entered last, prints before 宫保鸡丁 in its
// group; 菜品 is 12 + 38 = 50.00, and 菜品金额 is 288 + 50 = 338.00.
TEST(BuildPreBillLinesTest, AGroupBillWithItsTableSetAndItemGroups) {
  PreBillInput in = PlainInput();
  in.BillType = 3;  // grouped by item
  common::TicketBill& bill = in.bill;
  bill.BillParameter = 2;
  bill.TableMealMoney = Yuan(288);
  bill.OddDishMoney = Yuan(50);
  bill.ActualPay = Yuan(338);
  TicketDishLine table_set =
      Dish(1, "05001", "包桌套餐", Yuan(288), Yuan(1), Yuan(288), "桌");
  table_set.Dish_Statue_TableSet = true;
  // The table-set line prints only its quantity "1", with no price or subtotal.
  table_set.Dish_Class = 4;
  in.lines = {
      table_set, Dish(2, "02101", "宫保鸡丁", Yuan(38), Yuan(1), Yuan(38)),
      Dish(3, "04101", "青岛啤酒", Yuan(8), Yuan(1), Yuan(8), "瓶", "2"),
      Dish(4, "01101", "拍黄瓜", Yuan(12), Yuan(1), Yuan(12))};
  // Both members belong to set 05001, unit 1, the same key as the table-set line, so they print
  // under it in this order.
  in.members = {{"05001", 1, "02101", "宫保鸡丁", "份", Yuan(1)},
                {"05001", 1, "03101", "米饭", "碗", Yuan(2)}};

  EXPECT_EQ(
      Slice(Build(in, Switches({"SC25"})), "项目名称", 25),
      (Lines{
          "项目名称" + B(2) + B(3) + "单价" + B(3) + "数量" + B(4) + "小计",
          "<I>",
          B(10) + "团体标准:" + B(7) + "288.00",
          "<I>",
          "包桌套餐" + B(15) + "1",
          "  ┗宫保鸡丁" + B(4) + B(7) + "1",
          "  ┗米饭" + B(8) + B(7) + "2",
          kRule,
          B(10) + "零点金额:" + B(8) + "50.00",
          "<I>",
          // Table-set lines neither print nor count here.
          "拍黄瓜" + B(4) + B(5) + "12" + B(6) + "1" + B(6) + "12",
          "宫保鸡丁" + B(2) + B(5) + "38" + B(6) + "1" + B(6) + "38",
          B(6) + "菜品 小计:--------" + B(3) + "50.00",
          "<I>",
          "青岛啤酒" + B(2) + B(6) + "8" + B(6) + "1" + B(7) + "8",
          B(6) + "酒水 小计:--------" + B(4) + "8.00",
          "<I>",
          kRule,
          "菜品金额:" + B(17) + "338.00",
          kRule,
          "<W>" + B(0) + "应收金额:338.00",
          kRule,
      }));
}

// The ticket lines use the shop's rule: 200.00 of spending at 100.00 a ticket gives two tickets of
// 10.00, so "返券金额" is 20.00. A negative RoundingMoney prints with its minus sign, as "-0.30".
TEST(BuildPreBillLinesTest, TicketsSavingsRoundingAndCancelledDishes) {
  PreBillInput in = PlainInput();
  common::TicketBill& bill = in.bill;
  bill.ActualPay = Yuan(250);
  bill.TicketTotal = Yuan(250);
  bill.CanUseTicketTotal = Yuan(200);
  bill.LargessMoney = Yuan(8);
  bill.RoundingMoney = -Yuan(0, 30);
  in.shop.MaxMoney = Yuan(200);
  in.shop.EachMoney = Yuan(100);
  in.shop.TicketMoney = Yuan(10);
  TicketDishLine by_hand =
      Dish(2, "01101", "拍黄瓜", Yuan(12), Yuan(1), Yuan(12));
  // A price changed by hand takes no Vip saving, even though this dish has a VipPrice of 2.
  by_hand.Dish_ModifyedDishPrice = true;
  TicketDishLine free = Dish(3, "04101", "青岛啤酒", Yuan(8), Yuan(1), Yuan(8));
  // Being free keeps the beer out of the Vip saving as well.
  free.Dish_Statue_Free = true;
  in.lines = {Dish(1, "02101", "宫保鸡丁", Yuan(38), Yuan(2), Yuan(76)),
              by_hand, free};
  // Only the chicken's saving counts: (38 - 34) x 2.
  in.vip_prices = {{{"02101", 1}, Yuan(34)},
                   {{"01101", 1}, Yuan(2)},
                   {{"04101", 1}, Yuan(1)}};
  // The cancelled dish prints numbered from 1 with "★", its amount and unit, its money, and then
  // its time and reason on a second line.
  in.cancels = {common::testing::CancelledCucumber(3)};
  const common::SystemFlags flags =
      Switches({"SC09", "SC10", "SC16", "SC18", "SC20", "SC32"});

  EXPECT_EQ(Slice(Build(in, flags), "舍入金额", 20),
            (Lines{
                "舍入金额:" + B(18) + "-0.30",
                kRule,
                "<W>" + B(0) + "应收金额:250.00",
                kRule,
                "Vip预计优惠:" + B(16) + "8.00",
                kRule,
                "赠送金额:" + B(19) + "8.00",
                kRule,
                "可用券消费:" + B(15) + "200.00",
                "可返券金额:" + B(15) + "250.00",
                "返券金额:" + B(18) + "20.00",
                kRule,
                "退单明细:",
                "",
                "1.★拍黄瓜" + B(10) + "1份" + B(4) + "12.50",
                "  24-06-01 18:50:01 客人不要",
                D(32),
            }));
  // A ticket for less than a whole yuan of spending gives no tickets back.
  in.shop.EachMoney = Yuan(0, 50);
  // Here the line after "可返券金额" is the rule, so no "返券金额" line is printed.
  EXPECT_EQ(Slice(Build(in, flags), "可返券金额", 2),
            (Lines{"可返券金额:" + B(15) + "250.00", kRule}));
}

// SpaceCount 2 gives three blank lines before the cut (SpaceCount + 1); with no shop lines and
// SpaceCount 0, the footer is just CmdInit, one blank and the cut.
TEST(PreBillFooterLinesTest, ShopLinesFeedAndCut) {
  common::TicketShop shop;
  shop.welcome = "欢迎光临";
  shop.Address = "幸福路 88 号";
  shop.tel = "0571-88886666";
  EXPECT_EQ(Utf8(PreBillFooterLines(MarkerProfile(32, 2), shop)),
            (Lines{"<I>", "欢迎光临", "本店地址:幸福路 88 号",
                   "预约电话:0571-88886666", " ", " ", " ", "<C>"}));
  // No shop lines, no feed: one blank before the cut all the same.
  EXPECT_EQ(
      Utf8(PreBillFooterLines(MarkerProfile(32, 0), common::TicketShop())),
      (Lines{"<I>", " ", "<C>"}));
}

}  // namespace
}  // namespace backoffice::summary
