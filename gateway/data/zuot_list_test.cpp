/*
 * Tests TZuotList on the private-room table. Desks without a code are skipped and an empty floor
 * becomes "01". States set by SetZuotState last until ClearStates or Reload. ExpandCategoryCodes
 * is checked with blanks, quotes, empty items and multibyte codes.
 */
#include "gateway/data/zuot_list.h"

#include <gtest/gtest.h>

#include "gateway/data/table_file_fake.h"
#include "gateway/data/temp_app_dir_fake.h"

namespace gateway::data {
namespace {

TEST(TZuotListTest, ReadsDesksAndDefaultsTheFloor) {
  TempAppDir dir;
  WriteGbkTable(
      "txt\\包房名称表.TXT",
      {GbkLine({{1, "A001"}, {5, "大厅1号"}, {25, "01"}}),
       GbkLine({{1, "B001"}, {5, "福满厅"}, {29, "VIP"}, {33, "01,02,105"}}),
       GbkLine({{5, "无编号"}, {25, "01"}})});
  TZuotList rooms;
  ASSERT_EQ(rooms.Count(), 2);
  EXPECT_EQ(rooms.Items(0).Code, "A001");
  EXPECT_EQ(rooms.Items(0).Name, "大厅1号");
  EXPECT_EQ(rooms.Items(0).Floor, "01");
  EXPECT_EQ(rooms.Items(1).Floor, "01");  // blank columns 25-28
  EXPECT_EQ(rooms.Items(1).Spec, "VIP");
  EXPECT_EQ(rooms.Items(1).Categories, "0901,0902,105");
}

TEST(TZuotListTest, StatesLiveUntilCleared) {
  TempAppDir dir;
  WriteGbkTable("txt\\包房名称表.TXT",
                {GbkLine({{1, "A001"}, {5, "大厅1号"}, {25, "01"}})});
  TZuotList rooms;
  SetZuotState("A001", "6", rooms);
  // An unknown desk code changes nothing.
  SetZuotState("Z999", "6", rooms);  // no such desk
  EXPECT_EQ(rooms.Items(0).State, "6");
  rooms.ClearStates();
  EXPECT_EQ(rooms.Items(0).State, "");
  SetZuotState("A001", "4", rooms);
  // Reload rebuilds every desk from the table, so the "4" set just before is gone.
  rooms.Reload();
  EXPECT_EQ(rooms.Items(0).State, "");
}

TEST(TZuotListTest, ExpandCategoryCodesPrefixesTwoCharacterCodes) {
  const std::pair<const char*, const char*> cases[] = {
      {"01,02,105", "0901,0902,105"},
      {"01 02", "0901,0902"},          // a blank separates too
      {"\"01 02\",03", "01 02,0903"},  // quotes group
      {"01,,02", "0901,,0902"},        // an empty item stays
      {"01,", "0901,"},
      {"", ""},
      {"热", "09热"},  // two GBK bytes
  };
  for (const auto& [codes, want] : cases) {
    EXPECT_EQ(TZuotList::ExpandCategoryCodes(codes), want) << codes;
  }
}

}  // namespace
}  // namespace gateway::data
