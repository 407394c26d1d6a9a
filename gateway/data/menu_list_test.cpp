/*
 * Tests how TMenuList reads the dish table's columns and flag digit, and that it creates a missing
 * table. Further tests cover taste expansion with prices, the extension file, key lookup by length
 * and reload. Each test runs in its own temporary folder held by the fixture. SetUp reloads the
 * shared taste registry from that folder first, because taste prices go through GetKouwMgr. Lines
 * are built with GbkLine at 1-based byte columns.
 */
#include "gateway/data/menu_list.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "gateway/data/kouw_mgr.h"
#include "gateway/data/table_file_fake.h"
#include "gateway/data/temp_app_dir_fake.h"
#include "platform/text/cp936.h"

namespace gateway::data {
namespace {

using platform::money::Money;

void WriteDishTable(const std::vector<std::string>& lines) {
  WriteGbkTable("txt\\菜品表.TXT", lines);
}

// A dish line as the back-end writes it.
std::string DishLine(const char* id, const char* name, const char* price,
                     const char* unit, const char* flag = "0") {
  // Right-aligns the price in the nine price columns 28-36: "12.50" gets four leading blanks. The
  // price must fit in nine characters.
  const std::string aligned =
      std::string(9 - std::string_view(price).size(), ' ') + price;
  // The category columns take the id's first two characters. The unit goes into both halves, so
  // Units reads as one half.
  return GbkLine({{1, id},
                  {6, std::string_view(id).substr(0, 2)},
                  {8, name},
                  {28, aligned},
                  {37, unit},
                  {41, unit},
                  {45, flag}});
}

class TMenuListTest : public ::testing::Test {
 protected:
  // dir_ is built with the fixture, before SetUp. The registry therefore reads this test's empty
  // folder and drops tastes from earlier tests.
  void SetUp() override { GetKouwMgr().LoadFromFiles(); }
  TempAppDir dir_;
};

TEST_F(TMenuListTest, ReadsADishFromItsColumns) {
  WriteDishTable({GbkLine({{1, "02101"},
                           {6, "02"},
                           {8, "宫保鸡丁"},
                           {28, "    38.00"},
                           {37, "份"},
                           {41, "份"},
                           {45, "4"},
                           {46, "001002"},
                           {91, "gbjd"},
                           {101, "2;0,3;1"},
                           {173, "    34.20"}})});
  TMenuList menu;
  // The one table dish plus the custom dish.
  ASSERT_EQ(menu.Count(), 2);
  const TProduct& dish = menu.Items(0);
  EXPECT_EQ(dish.PID, "02101");
  EXPECT_EQ(dish.GdsCode, "02101");
  EXPECT_EQ(dish.Name1, "宫保鸡丁");
  EXPECT_EQ(dish.Price(), Money::FromYuan(38));
  EXPECT_EQ(dish.Units, "份");
  EXPECT_EQ(dish.Category, "0902");
  EXPECT_EQ(dish.QCode, "gbjd");
  EXPECT_TRUE(dish.NeedZuof);
  EXPECT_TRUE(dish.MultiZuof);
  EXPECT_FALSE(dish.Custom);
  EXPECT_EQ(dish.ZuofID, "001,002");
  // Flag 4 set both taste flags; the given ZuofPrice is kept, while ZuofID "001002" is split into
  // two codes.
  EXPECT_EQ(dish.ZuofPrice, "2;0,3;1");  // given, so not filled in
  EXPECT_EQ(dish.MemberPrice, Money::FromFen(3420));
  EXPECT_EQ(dish.PriceFlag, "G");
  EXPECT_TRUE(dish.InStore);
  EXPECT_TRUE(dish.IsTakeout);
  // The load never sets Cost, so it keeps its default.
  EXPECT_EQ(dish.Cost, Money());
  const TProduct& custom = menu.Items(1);
  EXPECT_EQ(custom.PID, "199999");
  EXPECT_EQ(custom.Name1, "★");
  EXPECT_EQ(custom.Category, "0980");
  EXPECT_TRUE(custom.Custom && custom.VariantPrice);
  EXPECT_FALSE(custom.InStore);
}

TEST_F(TMenuListTest, ReadsTheColumnsAsTheBackEndFillsThem) {
  WriteDishTable({
      DishLine("01101", "拍黄瓜", "12.50", "份"),
      // A code in columns 161-172 wins over columns 1-5.
      GbkLine({{1, "01102"}, {8, "凉拌木耳"}, {161, "X01102"}}),
      // Two different unit halves give the eight columns, trimmed.
      GbkLine({{1, "01103"}, {8, "花生"}, {37, "小"}, {41, "碟"}}),
      // A price that is no number is 0; a member price equal to it is 0.
      GbkLine({{1, "01104"}, {8, "例汤"}, {28, "  abc"}, {173, "0.00"}}),
      GbkLine({{1, "01105"}, {28, "   5.00"}, {173, "     5.00"}}),
      "01106 0",                            // shorter than 10 bytes: skipped
      GbkLine({{6, "01"}, {8, "无编号"}}),  // no code: not added
  });
  TMenuList menu;
  // Seven lines minus the short one and the one without a code, plus the custom dish, gives 6.
  ASSERT_EQ(menu.Count(), 6);
  EXPECT_EQ(menu.Items(0).Price(), Money::FromFen(1250));
  EXPECT_EQ(menu.Items(0).Name1, "拍黄瓜");
  EXPECT_EQ(menu.Items(1).PID, "X01102");
  EXPECT_EQ(menu.Items(1).Category, "09");
  EXPECT_EQ(menu.Items(2).Units, "小  碟");
  EXPECT_EQ(menu.Items(3).Price(), Money());
  EXPECT_EQ(menu.Items(3).MemberPrice, Money());
  EXPECT_EQ(menu.Items(4).Price(), Money::FromYuan(5));
  // "   5.00" and "     5.00" are aligned differently but read as equal amounts, so the member
  // price is cleared.
  EXPECT_EQ(menu.Items(4).MemberPrice, Money());
  EXPECT_EQ(menu.Items(5).PID, "199999");
}

TEST_F(TMenuListTest, FlagDigitSetsTheDishKind) {
  struct Case {
    const char* flag;
    bool var_qty, variant_price, tastes, custom;
  };
  // 6 is 4|2, giving a variable price and tastes. 8 gives a variable price and custom. "x" and " "
  // read as no flags.
  const Case cases[] = {
      {"0", false, false, false, false}, {"1", true, false, false, false},
      {"2", false, true, false, false},  {"4", false, false, true, false},
      {"6", false, true, true, false},  // the back-end's 6: 4 and 2
      {"8", false, true, false, true},   {"x", false, false, false, false},
      {" ", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    WriteDishTable({DishLine("02103", "水煮鱼", "68.00", "份", c.flag)});
    TMenuList menu;
    const TProduct& dish = menu.Items(0);
    EXPECT_EQ(dish.IsVarQty, c.var_qty);
    EXPECT_EQ(dish.VariantPrice, c.variant_price);
    EXPECT_EQ(dish.NeedZuof, c.tastes);
    EXPECT_EQ(dish.MultiZuof, c.tastes);
    EXPECT_EQ(dish.Custom, c.custom);
    // A dish flagged custom does not change the custom PID.
    EXPECT_EQ(menu.CustomPID(), "199999");  // whatever the flags said
  }
}

TEST_F(TMenuListTest, MissingTableIsCreatedAndGivesTheCustomDishOnly) {
  TMenuList menu;
  // No table was written, so the load creates an empty one and holds only the custom dish.
  ASSERT_EQ(menu.Count(), 1);
  EXPECT_EQ(menu.Items(0).PID, "199999");
  EXPECT_TRUE(
      std::filesystem::is_regular_file(dir_.path() / "txt" / "菜品表.TXT"));
}

TEST_F(TMenuListTest, ExpandsTasteCodesAndFillsTheirPrices) {
  WriteTable("txt\\客户要求表.TXT", {"001加饭", "002不辣"});
  // The taste table is written after SetUp, so the registry is loaded again here. Each code is the
  // line's first three bytes.
  GetKouwMgr().LoadFromFiles();
  WriteDishTable({
      // Seven taste bytes: the seventh is dropped.
      GbkLine(
          {{1, "02101"}, {8, "宫保鸡丁"}, {46, "0010027"}, {173, "abcdefg"}}),
      DishLine("03201", "加饭", "2.50", "份"),
      // A code the registry lacks is looked up as a dish name itself.
      GbkLine({{1, "02102"}, {8, "鱼香肉丝"}, {46, "009"}}),
      DishLine("03202", "009", "3.00", "份"),
  });
  TMenuList menu;
  EXPECT_EQ(menu.Items(0).ZuofID, "001,002");
  // 001's name is 加饭, which the 2.50 dish matches. 不辣 matches no dish, so its piece is empty but
  // keeps its comma.
  EXPECT_EQ(menu.Items(0).ZuofPrice, "2.5;0,");  // 不辣 has no dish
  // Container is split as well because this dish has taste codes; the seventh byte "g" is dropped.
  EXPECT_EQ(menu.Items(0).Container, "abc,def");
  EXPECT_EQ(menu.Items(1).ZuofID, "");
  // "009" is not in the registry, so the dish named "009" at 3.00 gives "3;0".
  EXPECT_EQ(menu.Items(2).ZuofPrice, "3;0");
  EXPECT_EQ(menu.GetTastePrice("001"), "2.5;0");
  EXPECT_EQ(menu.GetTastePrice("777"), "");
}

TEST_F(TMenuListTest, ExtensionFileGivesEnglishNameAndDescription) {
  WriteDishTable({DishLine("02101", "宫保鸡丁", "38.00", "份"),
                  DishLine("02102", "鱼香肉丝", "32.00", "份")});
  WriteTable("TXT\\菜品表扩展.txt",
             {"[02101]", "Eng= Kung Pao Chicken ", "memo=微辣 花生"});
  TMenuList menu;
  // Eng's surrounding blanks are gone in the expected value.
  EXPECT_EQ(menu.Items(0).Name2, "Kung Pao Chicken");
  EXPECT_EQ(menu.Items(0).Name3, "微辣 花生");
  EXPECT_EQ(menu.Items(1).Name2, "");
}

TEST_F(TMenuListTest, KeyLookupChoosesCodeOrIdentifierByLength) {
  WriteDishTable({DishLine("02101", "宫保鸡丁", "38.00", "份")});
  TMenuList menu;
  // GdsCode and PID are set apart after the load, so each assertion shows which field the lookup
  // used.
  menu.Items(0).GdsCode = "G2101";
  menu.Items(0).PID = "P021010";
  EXPECT_EQ(menu.IndexOfKey("G2101"), 0);    // five: by GdsCode
  EXPECT_EQ(menu.IndexOfKey("P021010"), 0);  // seven: by PID
  // Five bytes, so it is looked up by GdsCode, which does not match.
  EXPECT_EQ(menu.IndexOfKey("P0210"), -1);
  // Six bytes, so it goes by PID and finds the custom dish at index 1.
  EXPECT_EQ(menu.IndexOfKey("199999"), 1);
  EXPECT_EQ(menu.IndexOfPID("G2101"), 0);  // the list's key lookup
}

TEST_F(TMenuListTest, ReloadReadsTheTableAgain) {
  WriteDishTable({DishLine("02101", "宫保鸡丁", "38.00", "份")});
  TMenuList menu;
  WriteDishTable({DishLine("02101", "宫保鸡丁", "40.00", "份"),
                  DishLine("02102", "鱼香肉丝", "32.00", "份")});
  menu.Reload();
  // Two dishes and one custom dish: the earlier entries were cleared, not kept beside the new
  // ones.
  ASSERT_EQ(menu.Count(), 3);
  EXPECT_EQ(menu.Items(0).Price(), Money::FromYuan(40));
}

}  // namespace
}  // namespace gateway::data
