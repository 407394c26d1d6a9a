#include "platform/ui/grid_columns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <vector>

namespace platform::ui {
namespace {

using Kind = ColumnKind;

int Sum(const std::vector<int>& widths) {
  return std::accumulate(widths.begin(), widths.end(), 0);
}

// A dish grid: row number, code, name, quantity, money and two flags, each
// {kind, title, widest cell}.
const std::vector<ColumnNeed> kDishGrid = {
    {Kind::kRowNumber, 30, 20}, {Kind::kCode, 40, 50},  {Kind::kName, 40, 70},
    {Kind::kQuantity, 40, 30},  {Kind::kMoney, 40, 55}, {Kind::kFlag, 40, 15},
    {Kind::kFlag, 40, 15},
};  // needs 30 + 50 + 70 + 40 + 55 + 40 + 40 = 325

TEST(FitColumnWidthsTest, SharesTheWidthByWhatEachColumnNeeds) {
  struct Case {
    const char* why;
    int available;
    std::vector<int> want;
  };
  const Case cases[] = {
      {"exactly enough", 325, {30, 50, 70, 40, 55, 40, 40}},
      {"the spare goes to the name", 425, {30, 50, 170, 40, 55, 40, 40}},
      {"the name gives way first, down to its title",
       305,
       {30, 50, 50, 40, 55, 40, 40}},
      {"then the code, before the money", 290, {30, 45, 40, 40, 55, 40, 40}},
      {"then the money, down to its title", 280, {30, 40, 40, 40, 50, 40, 40}},
      {"titles only", 270, {30, 40, 40, 40, 40, 40, 40}},
      {"narrower still: all in proportion, every column kept",
       135,
       {15, 20, 20, 20, 20, 20, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::vector<int> widths = FitColumnWidths(kDishGrid, c.available);
    EXPECT_EQ(widths, c.want);
    EXPECT_EQ(Sum(widths), c.available);
  }
}

TEST(FitColumnWidthsTest, ANameKeepsItsFirstCharactersWhileOthersGiveWay) {
  // The dish grid of a touch screen with wide prices: the name needs 100,
  // its title 30 and its first characters 60.
  std::vector<ColumnNeed> dishes = {{Kind::kRowNumber, 30, 20},
                                    {Kind::kCode, 40, 50},
                                    {Kind::kName, 30, 100, 0, 60},
                                    {Kind::kMoney, 40, 90},
                                    {Kind::kFlag, 40, 15}};  // needs 310
  struct Case {
    const char* why;
    int available;
    std::vector<int> want;
  };
  const Case cases[] = {
      {"the name gives way first, down to its characters",
       280,
       {30, 50, 70, 90, 40}},
      {"then the code, down to its title", 240, {30, 40, 60, 70, 40}},
      {"then the money, down to its title", 210, {30, 40, 60, 40, 40}},
      {"the name last, down to its title", 190, {30, 40, 40, 40, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(FitColumnWidths(dishes, c.available), c.want);
  }
  // A name shorter than its kept characters keeps all of itself.
  dishes[2] = {Kind::kName, 30, 45, 0, 60};
  EXPECT_EQ(FitColumnWidths(dishes, 195),
            (std::vector<int>{30, 40, 45, 40, 40}));
}

TEST(FitColumnWidthsTest,
     NoAmountIsCutWhileAShortColumnCanPutItsTitleOnTwoLines) {
  // The dish grid of a touch screen: {kind, title, cell, wrapped, kept,
  // title on two lines}; the number, the quantity and the flags are
  // narrower than their titles.
  const std::vector<ColumnNeed> dishes = {
      {Kind::kRowNumber, 32, 20, 0, 0, 22}, {Kind::kCode, 32, 48},
      {Kind::kName, 32, 200, 0, 94},        {Kind::kQuantity, 32, 27, 0, 0, 22},
      {Kind::kMoney, 32, 66, 0, 0, 22},     {Kind::kFlag, 32, 21, 0, 0, 22},
      {Kind::kFlag, 32, 21, 0, 0, 22}};  // needs 442
  struct Case {
    const char* why;
    int available;
    std::vector<int> want;
  };
  const Case cases[] = {
      {"the short columns give way in proportion",
       320,
       {27, 48, 94, 29, 66, 28, 28}},
      {"down to their cells under two-line titles",
       301,
       {22, 48, 94, 27, 66, 22, 22}},
      {"then the code, and only then the money",
       280,
       {22, 32, 94, 27, 61, 22, 22}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(FitColumnWidths(dishes, c.available), c.want);
  }
  // At every width down to the titles: while a column narrower than its
  // title has room left, every number and the name's characters are whole.
  for (int available = 442; available >= 250; --available) {
    SCOPED_TRACE(available);
    const std::vector<int> widths = FitColumnWidths(dishes, available);
    bool room_left = false;
    for (std::size_t i = 0; i < dishes.size(); ++i) {
      room_left |=
          dishes[i].cell < dishes[i].title &&
          widths[i] > std::max(dishes[i].cell, dishes[i].title_wrapped);
    }
    if (!room_left) continue;
    EXPECT_EQ(widths[1], 48);
    EXPECT_GE(widths[2], 94);
    EXPECT_EQ(widths[4], 66);
  }
}

TEST(FitColumnWidthsTest, WithoutANameEveryColumnSharesTheSpare) {
  const std::vector<ColumnNeed> history = {{Kind::kRowNumber, 30, 10},
                                           {Kind::kCode, 50, 120},
                                           {Kind::kMoney, 50, 50}};
  EXPECT_EQ(FitColumnWidths(history, 210), (std::vector<int>{34, 123, 53}));
}

TEST(FitColumnWidthsTest, ADateAndTimeGoesOnTwoLinesBeforeItIsCut) {
  // {kind, title, cell, wrapped}: the time needs 120 on one line, 70 on two.
  const std::vector<ColumnNeed> history = {{Kind::kRowNumber, 30, 10},
                                           {Kind::kDateTime, 50, 120, 70},
                                           {Kind::kMoney, 50, 60}};
  EXPECT_EQ(FitColumnWidths(history, 210), (std::vector<int>{30, 120, 60}));
  EXPECT_EQ(FitColumnWidths(history, 160), (std::vector<int>{30, 70, 60}));
  // Narrower than two lines: the time gives way before the money.
  EXPECT_EQ(FitColumnWidths(history, 145), (std::vector<int>{30, 55, 60}));
  // The time goes on two lines before a title does.
  std::vector<ColumnNeed> short_titles = history;
  short_titles[0].title_wrapped = 20;
  EXPECT_EQ(FitColumnWidths(short_titles, 160), (std::vector<int>{30, 70, 60}));
  EXPECT_EQ(FitColumnWidths(short_titles, 145), (std::vector<int>{20, 65, 60}));
}

TEST(FitColumnWidthsTest, TwoNamesShareTheSpareAndNoColumnIsLost) {
  const std::vector<ColumnNeed> payments = {
      {Kind::kName, 50, 30}, {Kind::kMoney, 30, 45}, {Kind::kName, 30, 0}};
  EXPECT_EQ(FitColumnWidths(payments, 200), (std::vector<int>{88, 45, 67}));
  for (int available : {0, 1, 2, 3, 7}) {
    SCOPED_TRACE(available);
    const std::vector<int> widths = FitColumnWidths(payments, available);
    ASSERT_EQ(widths.size(), 3u);
    EXPECT_EQ(Sum(widths), available);
  }
  EXPECT_TRUE(FitColumnWidths({}, 100).empty());
}

TEST(AlignsRightTest, NumbersStandRight) {
  EXPECT_TRUE(AlignsRight(Kind::kMoney));
  EXPECT_TRUE(AlignsRight(Kind::kQuantity));
  EXPECT_TRUE(AlignsRight(Kind::kPercent));
  EXPECT_FALSE(AlignsRight(Kind::kName));
  EXPECT_FALSE(AlignsRight(Kind::kFlag));
  EXPECT_FALSE(AlignsRight(Kind::kRowNumber));
}

}  // namespace
}  // namespace platform::ui
