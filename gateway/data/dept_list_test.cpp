/*
 * Tests reading the floor table: codes and names from their columns, and the default floor when no
 * line was read.
 */
#include "gateway/data/dept_list.h"

#include <gtest/gtest.h>

#include "gateway/data/table_file_fake.h"
#include "gateway/data/temp_app_dir_fake.h"

namespace gateway::data {
namespace {

TEST(TDeptListTest, ReadsCodeAndName) {
  TempAppDir dir;
  // The back-end writes the name unpadded; the gateway reads columns 3-12.
  WriteTable("txt\\楼层表.TXT", {"01大厅", "02包厢一二三四五六"});
  TDeptList floors;
  ASSERT_EQ(floors.Count(), 2);
  EXPECT_EQ(floors.Items(0).Code, "01");
  EXPECT_EQ(floors.Items(0).Name, "大厅");
  // Columns 3-12 are ten GBK bytes, so "包厢一二三四五六" is cut to five characters.
  EXPECT_EQ(floors.Items(1).Name, "包厢一二三");
  EXPECT_EQ(floors.IndexOfCode("02"), 1);
}

TEST(TDeptListTest, NoFloorGivesTheDefaultFloor) {
  TempAppDir dir;
  // Built before the table is written, so this one reads no table at all.
  TDeptList without_table;
  WriteTable("txt\\楼层表.TXT", {});
  TDeptList with_empty_table;
  for (const TDeptList* floors : {&without_table, &with_empty_table}) {
    ASSERT_EQ(floors->Count(), 1);
    EXPECT_EQ(floors->Items(0).Code, "01");
    EXPECT_EQ(floors->Items(0).Name, "餐厅");
  }
}

}  // namespace
}  // namespace gateway::data
