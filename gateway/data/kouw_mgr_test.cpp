/*
 * Tests the taste registry's load from the taste table and the class table, written into a
 * temporary app folder, and its lookups that ignore case. Each test writes its tables, loads a
 * fresh TKouwMgr, then checks the entries in their order. Taste lines are built field by field in
 * GBK bytes so that every value lands in the registry's fixed columns.
 */
#include "gateway/data/kouw_mgr.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "gateway/data/table_file_fake.h"
#include "gateway/data/temp_app_dir_fake.h"

namespace gateway::data {
namespace {

// A taste line: code 1-3, name 4-19, tag 20-23, class 24-25, kind 28-29,
// price 132-140, price type 141-142.
std::string TasteLine(const std::string& code, const std::string& name,
                      const std::string& class_code = "",
                      const std::string& kind = "",
                      const std::string& price = "",
                      const std::string& price_type = "") {
  // Each field is cut or padded with blanks to its width in GBK bytes, because the columns count
  // bytes: "不辣" is 4 bytes, so it gets 12 blanks to fill the 16 name columns.
  auto field = [](const std::string& text, std::size_t width) {
    std::string gbk = platform::text::ToGbk(text).bytes();
    gbk.resize(width, ' ');
    return gbk;
  };
  // The widths add up to 142 columns: 3+16+4+2, then 2 blank (26-27), 2 for kind, 102 blank
  // (30-131), 9 for price and 2 for price type. The tag is always "T".
  return platform::text::FromGbk(platform::text::GbkText(
      field(code, 3) + field(name, 16) + field("T", 4) + field(class_code, 2) +
      field("", 2) + field(kind, 2) + field("", 102) + field(price, 9) +
      field(price_type, 2)));
}

// Each entry as "Code|ClassCode", so one vector checks both the order and the class link.
std::vector<std::string> CodesOf(const TKouwMgr& registry) {
  std::vector<std::string> codes;
  for (int i = 0; i < registry.Count(); ++i)
    codes.push_back(registry.Items(i).Code + "|" + registry.Items(i).ClassCode);
  return codes;
}

TEST(TKouwMgrTest, WithoutClassesEveryNamedTasteIsUnclassified) {
  TempAppDir dir;
  const std::string first = TasteLine("001", "不辣", "", "x", "2.5", "1");
  const std::string second = TasteLine("002", "");  // no name: dropped
  // A line far shorter than the full width still gives an entry; its code is the first three
  // bytes, blanks included.
  const std::string third = "3  少盐";              // a short line
  WriteTable("txt\\客户要求表.TXT", {first, second, third});
  TKouwMgr registry;
  registry.LoadFromFiles();
  ASSERT_EQ(registry.Count(), 2);
  const TKouw& taste = registry.Items(0);
  EXPECT_EQ(taste.Code, "001");
  EXPECT_EQ(taste.Name, "不辣");
  EXPECT_EQ(taste.Tag, "T");
  EXPECT_EQ(taste.Kind, 0);  // "x" is no number
  EXPECT_EQ(taste.Price, "2.5");
  EXPECT_EQ(taste.PriceType, 1);
  EXPECT_EQ(taste.ClassCode, "");
  EXPECT_EQ(registry.Items(1).Code, "3  ");  // columns 1-3 untrimmed
  EXPECT_EQ(registry.Items(1).Name, "少盐");
}

// The expected order puts each class entry first, with code = class code + its first taste's code
// (01 + 001 → "01001"), then its tastes, then the unclassified "004". Class "03" has no taste and
// gives no entry.
TEST(TKouwMgrTest, ClassesComeWithTheirTastesThenTheRest) {
  TempAppDir dir;
  WriteTable(
      "txt\\客户要求表.TXT",
      {TasteLine("001", "不辣", "01", "2"), TasteLine("002", "微辣", "01"),
       TasteLine("003", "少盐", "02"), TasteLine("004", "加饭", "", "")});
  WriteTable("txt\\客户要求类别表.TXT", {"01辣度", "02咸淡", "03无用"});
  TKouwMgr registry;
  registry.LoadFromFiles();
  EXPECT_EQ(CodesOf(registry),
            (std::vector<std::string>{"01001|01001", "001|01001", "002|01001",
                                      "02003|02003", "003|02003", "004|"}));
  EXPECT_EQ(registry.Items(0).Name, "辣度");
  EXPECT_EQ(registry.Items(1).Kind, 2);
  EXPECT_EQ(registry.Items(2).Kind, 0);  // a classed taste: 0 for no number
  EXPECT_EQ(registry.Items(5).Kind, 1);  // an unclassed one: 1
}

TEST(TKouwMgrTest, LooksUpCodesAndNamesIgnoringCase) {
  TempAppDir dir;
  WriteTable("txt\\客户要求表.TXT",
             {TasteLine("a01", "不辣"), TasteLine("A02", "Spicy")});
  TKouwMgr registry;
  registry.LoadFromFiles();
  EXPECT_EQ(registry.IndexOfCode("A01"), 0);
  EXPECT_EQ(registry.IndexOfCode("zzz"), -1);
  EXPECT_EQ(registry.CodeOfName("SPICY"), "A02");
  EXPECT_EQ(registry.CodeOfName(""), "");
  // The empty piece between the commas is dropped, and the unknown "9" stays as it is.
  EXPECT_EQ(registry.CodesToNames("a01,,A02,9"), "不辣,Spicy,9");
  EXPECT_EQ(registry.CodesToNames(""), "");
}

TEST(TKouwMgrTest, MissingTablesGiveAnEmptyRegistry) {
  TempAppDir dir;
  TKouwMgr registry;
  registry.LoadFromFiles();
  EXPECT_EQ(registry.Count(), 0);
  // With neither table present, the age is -1.
  EXPECT_EQ(TKouwMgr::TablesAge(), -1);
}

}  // namespace
}  // namespace gateway::data
