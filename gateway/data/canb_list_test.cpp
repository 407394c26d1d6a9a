/*
 * Checks that TCanbList lists every line of the reason table before the lines of the notice table,
 * and that TablesAge follows only the reason table.
 */
#include "gateway/data/canb_list.h"

#include <gtest/gtest.h>

#include "gateway/data/table_file_fake.h"
#include "gateway/data/temp_app_dir_fake.h"

namespace gateway::data {
namespace {

TEST(TCanbListTest, ReasonsThenNotices) {
  TempAppDir dir;
  WriteGbkTable("txt\\退菜理由表.TXT",
                {GbkLine({{1, "01客人不要了"}}),
                 GbkLine({{1, "2 上菜太慢"}, {23, "05"}})});
  WriteTable("txt\\知会表.txt", {"   901加急"});
  TCanbList list;
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Items(0).Code, "01");
  EXPECT_EQ(list.Items(0).Name, "客人不要了");
  EXPECT_EQ(list.Items(0).ReasonType, "");
  // Code is taken untrimmed, so "2 " keeps its space.
  EXPECT_EQ(list.Items(1).Code, "2 ");  // untrimmed
  EXPECT_EQ(list.Items(1).ReasonType, "05");
  EXPECT_EQ(list.Items(2).Code, "901");
  EXPECT_EQ(list.Items(2).Name, "加急");
  // A notice line gets ReasonType "03", while a reason takes it from column 23 on, or empty when
  // the line ends before.
  EXPECT_EQ(list.Items(2).ReasonType, "03");
}

TEST(TCanbListTest, MissingReasonTableStillReadsTheNotices) {
  TempAppDir dir;
  WriteTable("txt\\知会表.txt", {"   901加急"});
  TCanbList list;
  ASSERT_EQ(list.Count(), 1);
  // The notice table exists here, yet TablesAge stays -1.
  EXPECT_EQ(TCanbList::TablesAge(), -1);  // the notices do not count
}

}  // namespace
}  // namespace gateway::data
