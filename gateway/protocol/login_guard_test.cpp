// The guard's allowances of password checks: what a flood of strangers'
// waiter numbers can and cannot do to a waiter's count.
#include "gateway/protocol/login_guard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "gateway/data/fixed_clock_fake.h"

namespace gateway::protocol {
namespace {

using gateway::data::MovingClock;

// Spends `count` checks of `waiter` on wrong passwords; how many were let
// through.
int WrongPasswords(LoginGuard& guard, const std::string& waiter, int count) {
  int taken = 0;
  for (int i = 0; i < count; ++i) {
    const auto check = guard.Take(waiter, "");
    if (!check) continue;
    ++taken;
    guard.Refused(*check, "U1", "127.0.0.9");
  }
  return taken;
}

// A flood of junk waiter numbers (more than the guard follows) forgets
// nobody's wrong passwords within the minute: waiter 0001 stays refused.
// The junk shares one allowance while the guard is full, a handheld's own
// allowance stays its own, and a minute later everything counts afresh.
TEST(LoginGuardTest, AFloodOfOtherWaitersKeepsAWaitersCount) {
  MovingClock clock;
  LoginGuard guard(clock);
  ASSERT_EQ(WrongPasswords(guard, "0001", LoginGuard::kMaxChecks),
            LoginGuard::kMaxChecks);
  int junk_taken = 0;
  for (std::size_t i = 0; i < LoginGuard::kMaxFollowed + 100; ++i) {
    junk_taken += WrongPasswords(guard, "j" + std::to_string(i), 1);
  }
  EXPECT_FALSE(guard.Take("0001", "").has_value());
  // Beyond the records followed, new numbers share one allowance.
  EXPECT_LT(junk_taken, static_cast<int>(LoginGuard::kMaxFollowed) +
                            LoginGuard::kMaxChecks);
  EXPECT_FALSE(guard.Take("fresh", "").has_value());
  // The handheld where 0001 logged in keeps its own allowance.
  EXPECT_TRUE(guard.Take("0001", "U7").has_value());

  clock.Advance(LoginGuard::kWindow);
  EXPECT_TRUE(guard.Take("0001", "").has_value());
  EXPECT_TRUE(guard.Take("fresh", "").has_value());
}

}  // namespace
}  // namespace gateway::protocol
