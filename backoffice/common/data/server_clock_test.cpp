#include "backoffice/common/data/server_clock.h"

#include <gtest/gtest.h>

#include <ctime>

#include "backoffice/common/data/demo_database.h"

namespace backoffice::common {
namespace {

using namespace std::chrono_literals;
using platform::db::FormatDateTime;
using platform::db::MakeDateTime;

// A clock whose wall time and monotonic time the test moves apart.
class TestClock final : public platform::core::Clock {
 public:
  std::chrono::system_clock::time_point Now() const override { return wall; }
  std::chrono::steady_clock::time_point Steady() const override {
    return steady;
  }
  std::chrono::system_clock::time_point wall{};
  std::chrono::steady_clock::time_point steady{};
};

TEST(ServerClockTest, AdvancesByElapsedTimeNotByTheLocalClock) {
  TestClock clock;
  const ServerClock server(*MakeDateTime(2024, 1, 5, 23, 59, 58), clock);
  EXPECT_EQ(FormatDateTime(server.Now()), "2024-01-05 23:59:58");
  clock.steady += 2500ms;
  clock.wall -= 24h;  // someone turns the counter's clock back a day
  EXPECT_EQ(FormatDateTime(server.Now()), "2024-01-06 00:00:00.500");
}

TEST(ServerClockTest, ReadsTheServerEvenWithEmptyTables) {
  const auto db = testing::DemoDatabase::Make(platform::db::Backend::kSqlite,
                                              /*seed=*/false);
  platform::db::Connection conn = db->Open();
  TestClock clock;  // stands still: Now() is the time read
  const auto local_now = [] {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return *MakeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                         local.tm_hour, local.tm_min, local.tm_sec);
  };
  const auto before = local_now();
  const ServerClock server = ServerClock::Read(conn, clock);
  const auto after = local_now();
  // The SQLite server is this computer: its local time, read between the
  // two. They drop the fraction of their second; SQLite rounds it.
  EXPECT_LE(before, server.Now()) << FormatDateTime(server.Now());
  EXPECT_LE(server.Now(), after + 1s) << FormatDateTime(server.Now());
}

}  // namespace
}  // namespace backoffice::common
