/*
 * Checks TUnitList on a three-line table. A missing dish column takes the unit code, and prices
 * and codes are found by dish and unit. Misses give "-1" or the dish code.
 */
#include "gateway/data/unit_list.h"

#include <gtest/gtest.h>

#include "gateway/data/table_file_fake.h"
#include "gateway/data/temp_app_dir_fake.h"

namespace gateway::data {
namespace {

TEST(TUnitListTest, FindsCodeAndPriceOfADishUnit) {
  TempAppDir dir;
  WriteGbkTable(
      "txt\\多单位.TXT",
      {GbkLine({{1, "02101"}, {6, "例"}, {14, "28.00"}}),
       GbkLine({{1, "02101"}, {6, "大份"}, {14, "48.00"}, {23, "02101B"}}),
       GbkLine({{6, "半份"}, {14, "20.00"}, {23, "02109H"}})});
  TUnitList units;
  ASSERT_EQ(units.Count(), 3);
  EXPECT_EQ(units.Items(2).Dish, "02109H");  // the unit code stands in
  EXPECT_EQ(units.UnitPrice("02101", "例"), "28.00");
  EXPECT_EQ(units.UnitPrice("02101", "斤"), "-1");
  EXPECT_EQ(units.UnitPrice("03101", "份"), "-1");
  EXPECT_EQ(units.UnitCode("02101", "大份"), "02101B");
  // The "例" line has no unit code, so UnitCode falls back to the dish.
  EXPECT_EQ(units.UnitCode("02101", "例"), "02101");  // no unit code
}

}  // namespace
}  // namespace gateway::data
