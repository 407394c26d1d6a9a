#include "gateway/pay/merchant_order_number.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "gateway/pay/pay_test_fixture.h"
#include "platform/files/ini_file.h"

namespace gateway::pay {
namespace {

using testing::StillClock;

class MerchantOrderNumberTest : public ::testing::Test,
                                public testing::PayFixture {};

TEST_F(MerchantOrderNumberTest, NumbersNeverRepeatWhateverTheClockSays) {
  const StillClock earlier(2026, 3, 5, 14, 7, 8, 999);
  const StillClock later(2026, 3, 5, 14, 7, 9, 124);
  struct Case {
    const platform::core::Clock* clock;
    const char* want;
  };
  const Case cases[] = {
      {&clock_, "20260305140709123000"},   // the time, then the count
      {&clock_, "20260305140709123001"},   // the same millisecond
      {&earlier, "20260305140709123002"},  // a clock set back
      {&later, "20260305140709124000"},    // time moved on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(NextMerchantOrderNumber(ini_path(), *c.clock), c.want);
  }
  // The last number is what a restart goes on from; a kept value that is no
  // number of ours is not.
  EXPECT_EQ(
      platform::files::IniFile(ini_path()).ReadString("ORDERNO", "Last", ""),
      "20260305140709124000");
  Set("Dummy", "1");  // other settings stay as they are
  platform::files::IniFile(ini_path()).WriteString("ORDERNO", "Last", "9x");
  EXPECT_EQ(NextMerchantOrderNumber(ini_path(), earlier),
            "20260305140708999000");
  EXPECT_EQ(
      platform::files::IniFile(ini_path()).ReadString("KESTRIM", "Dummy", ""),
      "1");
}

TEST_F(MerchantOrderNumberTest, HandheldsAtOneInstantGetNumbersOfTheirOwn) {
  constexpr int kThreads = 4;
  constexpr int kEach = 25;
  std::vector<std::vector<std::string>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        drawn[t].push_back(NextMerchantOrderNumber(ini_path(), clock_));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::set<std::string> numbers;
  for (const auto& some : drawn) numbers.insert(some.begin(), some.end());
  EXPECT_EQ(numbers.size(), std::size_t{kThreads * kEach});
  EXPECT_EQ(*numbers.begin(), "20260305140709123000");
  EXPECT_EQ(*numbers.rbegin(), "20260305140709123099");
}

}  // namespace
}  // namespace gateway::pay
