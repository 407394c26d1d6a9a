/*
 * Tests TSubjectList against a GBK payment-method table written into a fresh program folder.
 * Loading keeps the first line of a repeated code, drops a line without a code, and counts a blank
 * enabled column as enabled. Saving writes fixed-width lines that load back, and a missing table
 * leaves the list untouched while Reload empties it. Each test builds its table with the fake
 * table writers and reads it through LoadFromFile.
 */
#include "gateway/data/subject_list.h"

#include <gtest/gtest.h>

#include <memory>

#include "gateway/data/base_table.h"
#include "gateway/data/table_file_fake.h"
#include "gateway/data/temp_app_dir_fake.h"
#include "platform/files/atomic_file.h"

namespace gateway::data {
namespace {

TEST(TSubjectListTest, KeepsTheFirstOfACodeAndEnablesABlankFlag) {
  TempAppDir dir;
  // Places the fields at byte columns 1, 6, 26, 35 and 38. The name therefore has the 20 bytes
  // from column 6 up to column 26.
  auto line = [](const char* code, const char* name, const char* short_code,
                 const char* enabled, const char* param) {
    return GbkLine(
        {{1, code}, {6, name}, {26, short_code}, {35, enabled}, {38, param}});
  };
  // Of the five lines, the second repeats code "02" and the last has no code, so only three items
  // are expected.
  WriteGbkTable("txt\\付款方式表.TXT",
                {line("02", "现金支付", "Cash", " 1 ", ""),
                 line("02", "重复", "Dup", " 1 ", ""),
                 line("06", "会员卡支付", "HYK", " 0 ", "inputcard=true"),
                 line("07", "无标记", "NONE", "   ", ""),
                 line("", "无编号", "X", " 1 ", "")});
  TSubjectList list;
  list.LoadFromFile();
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Items(0).Name, "现金支付");
  EXPECT_EQ(list.Items(0).ShortCode, "Cash");
  EXPECT_TRUE(list.Items(0).Enabled);
  // Items(1) is the "06" line because the repeated and codeless lines were dropped; its " 0 "
  // reads as disabled.
  EXPECT_FALSE(list.Items(1).Enabled);
  EXPECT_EQ(list.Items(1).Param, "inputcard=true");
  EXPECT_TRUE(list.Items(2).Enabled);  // blank columns 35-37
  EXPECT_EQ(list.IndexOfCode("06"), 1);
  // Codes are compared as text, so "6" does not find "06".
  EXPECT_EQ(list.IndexOfCode("6"), -1);
}

TEST(TSubjectListTest, WritesWhatItReadsBackAndCutsLongNames) {
  TempAppDir dir;
  TSubjectList list;
  auto add = [&](const char* code, const char* name, bool enabled,
                 const char* param) {
    auto method = std::make_unique<TSubject>();
    method->Code = code;
    method->Name = name;
    method->ShortCode = "SC";
    method->Enabled = enabled;
    method->Param = param;
    list.Add(std::move(method));
  };
  add("02", "现金支付", true, "");
  // The CR and LF each come back as one blank ("inputcard=true  x"), so the item stays on one
  // table line.
  add("06", "会员卡支付", false, "inputcard=true\r\nx");  // a line break
  // Eleven characters are 22 GBK bytes, more than the 20-byte name field. The name is read back as
  // ten characters (20 bytes), not cut inside a character.
  add("31", "一二三四五六七八九十一", true, "");          // 22 bytes
  list.SaveToFile();
  const auto lines = ReadBaseTable("txt\\付款方式表.TXT");
  ASSERT_EQ(lines.size(), 3u);
  // Every written line has the same fixed width of 137 bytes, whatever its texts.
  for (const auto& line : lines) EXPECT_EQ(line.size(), 137u);
  TSubjectList read;
  read.LoadFromFile();
  ASSERT_EQ(read.Count(), 3);
  EXPECT_FALSE(read.Items(1).Enabled);
  EXPECT_EQ(read.Items(1).Param, "inputcard=true  x");
  EXPECT_EQ(read.Items(2).Name, "一二三四五六七八九十");  // cut at a character
}

TEST(TSubjectListTest, MissingTableKeepsTheList) {
  TempAppDir dir;
  TSubjectList list;
  list.Add(std::make_unique<TSubject>());
  // With no table file the item added before stays, since nothing is cleared.
  list.LoadFromFile();  // no file: nothing cleared
  EXPECT_EQ(list.Count(), 1);
  // Reload clears first, so the missing table leaves an empty list.
  list.Reload();
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace
}  // namespace gateway::data
