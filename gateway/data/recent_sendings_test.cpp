#include "gateway/data/recent_sendings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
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

// What `a` answers is what a copy read from its text answers (the index
// kept as sendings come and go is the one a reading builds), for the keys
// k0-k19, the numbers 1-60 and every day since `first_day`.
void ExpectSameAnswers(const RecentSendings& a, const RecentSendings& b,
                       int first_day, int last_day) {
  ASSERT_EQ(a.Text(), b.Text());
  EXPECT_EQ(a.size(), b.size());
  EXPECT_EQ(a.HighestSeq(), b.HighestSeq());
  for (int day = first_day; day <= last_day; ++day) {
    const std::string since = "202405" + std::to_string(day);
    EXPECT_EQ(a.HighestSince(since), b.HighestSince(since)) << since;
    for (int k = 0; k < 20; ++k) {
      const std::string key = "k" + std::to_string(k);
      const auto x = a.Find(key, since);
      const auto y = b.Find(key, since);
      ASSERT_EQ(x.has_value(), y.has_value()) << key << " " << since;
      if (x) {
        EXPECT_EQ(x->date, y->date);
        EXPECT_EQ(x->number, y->number);
        EXPECT_EQ(x->seq, y->seq);
      }
    }
    for (std::int64_t number = 1; number <= 60; ++number) {
      const auto x = a.FindNumber(number, since);
      const auto y = b.FindNumber(number, since);
      ASSERT_EQ(x.has_value(), y.has_value()) << number << " " << since;
      if (x) {
        EXPECT_EQ(x->date, y->date) << number;
      }
    }
  }
}

// Sendings added, dropped, retired, and rolled back at random: after each
// step the sendings answer as their text read again does, and a roll-back
// gives back what the checkpoint saw.
TEST(RecentSendingsTest, AnswersAsItsTextReadAgainWhateverHappened) {
  std::mt19937 random(56);
  const auto pick = [&random](int from, int to) {
    return std::uniform_int_distribution<int>(from, to)(random);
  };
  RecentSendings sendings;
  int day = 10;
  std::int64_t given = 0;
  std::optional<std::string> checkpoint;
  for (int step = 0; step < 600; ++step) {
    SCOPED_TRACE(step);
    if (pick(0, 9) == 0 && day < 28) ++day;
    const std::string date = "202405" + std::to_string(day);
    const std::string since = "202405" + std::to_string(day - 4);
    switch (pick(0, 9)) {
      case 0:
      case 1:
      case 2:
        sendings.AddNumber(pick(1, 60), date, since);
        break;
      case 3:
      case 4:
      case 5:
        sendings.Add({"k" + std::to_string(pick(0, 19)), date, ++given,
                      pick(0, 1) == 0 ? -1 : pick(1, 99)},
                     since, static_cast<std::size_t>(pick(5, 40)));
        break;
      case 6:
        sendings.Retire();
        break;
      case 7:
        sendings.DropRetiredBefore(since);
        break;
      case 8:
        if (!checkpoint) {
          sendings.Checkpoint();
          checkpoint = sendings.Text();
        } else {
          sendings.Commit();
          checkpoint.reset();
        }
        break;
      case 9:
        if (checkpoint) {
          sendings.RollBack();
          EXPECT_EQ(sendings.Text(), *checkpoint);
          checkpoint.reset();
        }
        break;
    }
    ExpectSameAnswers(sendings, RecentSendings(sendings.Text()), day - 6, day);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace gateway::data
