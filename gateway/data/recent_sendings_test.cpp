#include "gateway/data/recent_sendings.h"

#include <gtest/gtest.h>

#include <string>

namespace gateway::data {
namespace {

TEST(RecentSendingsTest, FindsTheFirstSendingSinceADay) {
  RecentSendings sendings("12341@20240517,5fa0c2@20240517=3,9@20240515,");
  ASSERT_TRUE(sendings.Find("12341", "20240516"));
  EXPECT_EQ(sendings.Find("12341", "20240516")->date, "20240517");
  EXPECT_EQ(sendings.Find("5fa0c2", "20240516")->number, 3);
  // Sent before the day asked for: no longer the key of a sending again.
  EXPECT_FALSE(sendings.Find("9", "20240516"));
  EXPECT_FALSE(sendings.Find("2341", "20240516"));
  EXPECT_EQ(sendings.HighestSince("20240501"), 12341);
}

TEST(RecentSendingsTest, KeepsTheLatestAndDropsTheOld) {
  RecentSendings sendings("1@20240516,2@20240517,3@20240517,");
  sendings.Add({"4", "20240518", 4}, "20240517", 2);
  EXPECT_EQ(sendings.Text(), "3@20240517,4@20240518,");
  sendings.Add({"ab", "20240518", 7}, "20240517", 8);
  EXPECT_EQ(sendings.Text(), "3@20240517,4@20240518,ab@20240518=7,");
  // A key recorded again moves to the end with its new day.
  sendings.Add({"3", "20240518", 3}, "20240517", 8);
  EXPECT_EQ(sendings.Text(), "4@20240518,ab@20240518=7,3@20240518,");
}

TEST(RecentSendingsTest, KeepsTheRequestNumberOfASending) {
  RecentSendings sendings("5fa0c2@20240517=3#41,7@20240517,");
  EXPECT_EQ(sendings.Find("5fa0c2", "20240517")->seq, 41);
  EXPECT_EQ(sendings.Find("7", "20240517")->seq, -1);
  EXPECT_EQ(sendings.HighestSeq(), 41);
  sendings.Add({"77aa01", "20240517", 4, 45}, "20240517", 8);
  EXPECT_EQ(sendings.Text(),
            "5fa0c2@20240517=3#41,7@20240517,77aa01@20240517=4#45,");
  EXPECT_EQ(RecentSendings("").HighestSeq(), -1);
}

// Running numbers sent one after the other on a day are one run; a number
// sent again later (a gap filled, a new month's count) hides the run's.
TEST(RecentSendingsTest, RunningNumbersOfADayAreOneRun) {
  RecentSendings sendings("");
  for (const std::int64_t number : {5, 6, 7, 9}) {
    sendings.AddNumber(number, "20240517", "20240401");
  }
  sendings.AddNumber(10, "20240518", "20240401");
  sendings.AddNumber(11, "20240518", "20240401");
  sendings.AddNumber(8, "20240518", "20240401");
  EXPECT_EQ(sendings.Text(),
            "5-7@20240517,9@20240517,10-11@20240518,8@20240518,");
  const RecentSendings read(sendings.Text());
  EXPECT_EQ(read.FindNumber(6, "20240401")->date, "20240517");
  EXPECT_EQ(read.FindNumber(8, "20240401")->date, "20240518");
  EXPECT_EQ(read.FindNumber(11, "20240401")->date, "20240518");
  EXPECT_FALSE(read.FindNumber(12, "20240401"));
  EXPECT_FALSE(read.FindNumber(6, "20240518"));
  EXPECT_EQ(read.HighestSince("20240401"), 11);
  sendings.AddNumber(6, "20240601", "20240518");
  EXPECT_EQ(sendings.Text(), "10-11@20240518,8@20240518,6@20240601,");
  EXPECT_EQ(RecentSendings("7-5@20240517,7-x@20240517,").Text(), "");
}

TEST(RecentSendingsTest, LeavesOutEntriesThatDoNotRead) {
  const RecentSendings sendings(
      "7@20240517,@20240517,x y@20240517,8@2024051,9@20240517=z,"
      "11@20240517=3#x,10@20240517");
  EXPECT_EQ(sendings.Text(), "7@20240517,10@20240517,");
}

}  // namespace
}  // namespace gateway::data
