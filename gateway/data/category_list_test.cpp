/*
 * Tests how TCategoryList builds its rows from the class and big-class tables and from a menu's
 * own category file. The tests also check the product test by category code. Each case writes the
 * tables into a temporary program folder and compares whole rows.
 */
#include "gateway/data/category_list.h"

#include <gtest/gtest.h>

#include "gateway/data/table_file_fake.h"
#include "gateway/data/temp_app_dir_fake.h"

namespace gateway::data {
namespace {

// Joins each category as "Code|Name|ParentCode", so one comparison checks order and every field.
std::vector<std::string> Rows(const TCategoryList& list) {
  std::vector<std::string> rows;
  for (int i = 0; i < list.Count(); ++i) {
    const TCategory& c = list.Items(i);
    rows.push_back(c.Code + "|" + c.Name + "|" + c.ParentCode);
  }
  return rows;
}

TEST(TCategoryListTest, ClassesAsTheBackEndWritesThem) {
  TempAppDir dir;
  // A class without parent columns is its own parent and so gets the wide name 3-22: "05特色招牌套餐系列"
  // keeps all eight characters.
  WriteTable("txt\\菜品类别表.TXT", {"01凉菜", "02热菜", "05特色招牌套餐系列"});
  TCategoryList list;
  list.LoadFromTables();
  EXPECT_EQ(Rows(list),
            (std::vector<std::string>{"0901|凉菜|0901", "0902|热菜|0902",
                                      "0905|特色招牌套餐系列|0905"}));
}

TEST(TCategoryListTest, ParentMustBeListedBefore) {
  TempAppDir dir;
  // "11" finds "0901" listed earlier and keeps the short name. "21" names "02", which comes later,
  // so it stands alone with everything after its code as name.
  WriteTable("txt\\菜品类别表.TXT", {"01凉菜        ", "11冷盘      01长名冷盘",
                                     "21炒菜      02长名炒菜", "02热菜"});
  TCategoryList list;
  list.LoadFromTables();
  EXPECT_EQ(Rows(list),
            (std::vector<std::string>{"0901|凉菜|0901", "0911|冷盘|0901",
                                      "0921|炒菜      02长名炒菜|0921",
                                      "0902|热菜|0902"}));
}

TEST(TCategoryListTest, BigClassesGroupTheirClasses) {
  TempAppDir dir;
  WriteTable("txt\\菜品类别大类表.TXT", {"10菜品", "20空类"});
  WriteTable("txt\\菜品类别表.TXT",
             {"01凉菜      10 凉菜长名", "02热菜      10", "03酒水"});
  TCategoryList list;
  list.LoadFromTables();
  EXPECT_EQ(Rows(list),
            (std::vector<std::string>{"9910|菜品|9910", "0901|凉菜长名|9910",
                                      "0902|热菜|9910", "0920|空类|0920",
                                      "0903|酒水|0903"}));
}

TEST(TCategoryListTest, MenuFileReplacesTheList) {
  TempAppDir dir;
  WriteTable("txt\\菜品类别表.TXT", {"01凉菜"});
  WriteTable("txt\\类别菜谱5.TXT", {"0901冷菜      0901"});
  TCategoryList list;
  list.LoadFromTables();
  list.LoadFromFile("txt\\类别菜谱6.TXT");  // missing: unchanged
  // A path climbing out of the folder is treated as missing, so the list is unchanged.
  list.LoadFromFile("txt\\..\\..\\etc\\passwd");
  EXPECT_EQ(Rows(list), (std::vector<std::string>{"0901|凉菜|0901"}));
  list.LoadFromFile("txt\\类别菜谱5.TXT");
  EXPECT_EQ(Rows(list), (std::vector<std::string>{"0901|冷菜|0901"}));
}

TEST(TCategoryListTest, HasProductsWhenADishIsInIt) {
  TProductList menu;
  menu.AddNew().Category = "0902";
  // Only Code is compared with a dish's Category; name and parent play no part.
  TCategory hot{"0902", "热菜", "0902"}, cold{"0901", "凉菜", "0901"};
  EXPECT_TRUE(CategoryHasProducts(hot, menu));
  EXPECT_FALSE(CategoryHasProducts(cold, menu));
}

}  // namespace
}  // namespace gateway::data
