/*
 * Checks NextDailySerial on each backend the suite is instantiated with. Serials count from 1 per
 * day, and a rolled-back serial is handed out again. A call outside a transaction throws. Three
 * connections asking at once for a new day's first serial get 1, 2 and 3 between them.
 */
#include "backoffice/checkout/daily_serial.h"

#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "backoffice/common/data/demo_database.h"
#include "platform/db/transaction.h"

namespace backoffice::checkout {
namespace {

using platform::db::Backend;
using platform::db::DateTime;

// The given day of a fixed month at hour:30; only the day decides the IndexDate, so Day(1, 9) and
// Day(1, 23) share a row.
DateTime Day(int day, int hour = 12) {
  return *platform::db::MakeDateTime(2024, 6, day, hour, 30);
}

class DailySerialTest : public ::testing::TestWithParam<Backend> {};

TEST_P(DailySerialTest, CountsFromOneEachDayAndGivesBackARolledBackSerial) {
  const auto db = common::testing::DemoDatabase::Make(GetParam());
  if (!db) GTEST_SKIP() << "QV_TEST_PG is not set";
  platform::db::Connection conn = db->Open();
  // Each call opens its own Transaction. When commit is false the Transaction ends without Commit,
  // and the next expectation shows that serial is given again.
  const auto next = [&conn](DateTime when, bool commit) {
    platform::db::Transaction transaction(conn);
    const int serial = NextDailySerial(conn, when);
    if (commit) transaction.Commit();
    return serial;
  };
  EXPECT_EQ(next(Day(1, 9), true), 1);  // the day's row is created
  EXPECT_EQ(next(Day(1, 23), true), 2);
  EXPECT_EQ(next(Day(1, 23), false), 3);  // rolled back ...
  EXPECT_EQ(next(Day(1, 23), true), 3);   // ... and given again
  EXPECT_EQ(next(Day(2, 0), true), 1);    // a new day
  // Three commits on day one leave its stored value at 3; the rolled-back raise left no trace.
  EXPECT_EQ(conn.QueryFirst("SELECT IndexValue FROM H_C_ArchivesBillIndex "
                            "WHERE IndexDate = '2024-06-01'")
                ->AsInt("IndexValue"),
            3);
  // No Transaction is open here, so NextDailySerial must throw DbError.
  EXPECT_THROW(NextDailySerial(conn, Day(3)), platform::db::DbError)
      << "outside a transaction";
}

TEST_P(DailySerialTest, FirstSettlementsOfADayAtOnceGetDistinctSerials) {
  const auto db = common::testing::DemoDatabase::Make(GetParam());
  if (!db) GTEST_SKIP() << "QV_TEST_PG is not set";
  constexpr int kRounds = 10;
  constexpr int kSettlers = 3;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    // A new day each round: every settler may find the day's row missing.
    const DateTime day = Day(1) + std::chrono::days(round + 10);
    // The latch holds all three settlers until each has opened its own connection, so their
    // transactions overlap as much as possible.
    std::latch start(kSettlers);
    std::vector<int> serials(kSettlers, 0);
    std::vector<std::string> errors(kSettlers);
    std::vector<std::thread> settlers;
    for (int i = 0; i < kSettlers; ++i) {
      settlers.emplace_back([&, i] {
        try {
          platform::db::Connection conn = db->Open();
          start.arrive_and_wait();
          platform::db::Transaction transaction(conn);
          serials[i] = NextDailySerial(conn, day);
          transaction.Commit();
        } catch (const std::exception& error) {
          // Errors are collected rather than rethrown, since an exception leaving a thread
          // function ends the process; they are checked after join.
          errors[i] = error.what();
        }
      });
    }
    for (std::thread& settler : settlers) settler.join();
    for (const std::string& error : errors) EXPECT_EQ(error, "");
    EXPECT_EQ(std::set<int>(serials.begin(), serials.end()),
              (std::set<int>{1, 2, 3}));
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, DailySerialTest,
                         ::testing::Values(Backend::kSqlite,
                                           Backend::kPostgresql),
                         [](const auto& info) {
                           return common::testing::BackendName(info.param);
                         });

}  // namespace
}  // namespace backoffice::checkout
