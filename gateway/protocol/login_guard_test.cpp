// The guard's allowances of password checks: what a flood of strangers'
// waiter numbers can and cannot do to a waiter's count, and what a restart
// keeps of it.
#include "gateway/protocol/login_guard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "gateway/data/fixed_clock_fake.h"
#include "gateway/data/mobile_mgr.h"

namespace gateway::protocol {
namespace {

using gateway::data::MovingClock;

// Spends `count` checks of `waiter` from `place` on wrong passwords; how
// many were let through. What is to be kept of them goes to `kept`.
int WrongPasswords(LoginGuard& guard, const std::string& waiter,
                   const std::string& place, int count,
                   std::vector<LoginGuard::Kept>* kept = nullptr,
                   const std::string& own_uid = "") {
  int taken = 0;
  for (int i = 0; i < count; ++i) {
    const auto check = guard.Take(waiter, own_uid, place);
    if (!check) continue;
    ++taken;
    LoginGuard::Kept one;
    guard.Refused(*check, "U1", place, &one);
    if (kept != nullptr) kept->push_back(one);
  }
  return taken;
}

// A flood of made-up waiter numbers from one place spends nobody's
// allowance: past its tenth number the place is refused before asking,
// while a real waiter nobody guessed at logs in from elsewhere, and the
// waiter guessed at (elsewhere) stays refused but on his own handheld. A
// minute later everything counts afresh.
TEST(LoginGuardTest, AFloodOfMadeUpNumbersSpendsNoOtherWaitersAllowance) {
  MovingClock clock;
  LoginGuard guard(clock);
  ASSERT_EQ(WrongPasswords(guard, "0001", "10.0.0.9", LoginGuard::kMaxChecks),
            LoginGuard::kMaxChecks);
  int junk_taken = 0;
  LoginGuard::Refusal why = LoginGuard::Refusal::kSpent;
  for (int i = 0; i < 4200; ++i) {
    const auto check =
        guard.Take("j" + std::to_string(i), "", "10.0.0.66", &why);
    if (!check) continue;
    ++junk_taken;
    guard.Refused(*check, "U3", "10.0.0.66");
  }
  EXPECT_EQ(junk_taken, static_cast<int>(LoginGuard::kMaxWaitersOfPlace));
  EXPECT_EQ(why, LoginGuard::Refusal::kManyWaiters);
  // The flooding place still reaches the numbers it tried.
  EXPECT_TRUE(guard.Take("j3", "", "10.0.0.66").has_value());

  const auto taken = [&guard](const char* waiter, const char* own,
                              const char* place) {
    const auto check = guard.Take(waiter, own, place);
    if (check) guard.GiveBack(*check);  // a right password
    return check.has_value();
  };
  EXPECT_TRUE(taken("0002", "", "10.0.0.2"));
  EXPECT_FALSE(taken("0001", "", "10.0.0.2"));
  EXPECT_TRUE(taken("0001", "U7", "10.0.0.7"));

  clock.Advance(LoginGuard::kWindow);
  EXPECT_TRUE(taken("0001", "", "10.0.0.2"));
  EXPECT_TRUE(taken("j4200", "", "10.0.0.66"));
}

// The places followed are bounded: with every one of them holding a wrong
// password of the minute, a new place's login is refused before asking,
// while the places followed and the handhelds' own allowances are served.
// Right passwords leave no place behind.
TEST(LoginGuardTest, ThePlacesFollowedAreBounded) {
  MovingClock clock;
  LoginGuard guard(clock);
  for (int i = 0; i < 20; ++i) {
    const auto check = guard.Take("0002", "", "right" + std::to_string(i));
    ASSERT_TRUE(check);
    guard.GiveBack(*check);
  }
  for (std::size_t i = 0; i < LoginGuard::kMaxPlaces; ++i) {
    ASSERT_EQ(WrongPasswords(guard, "w" + std::to_string(i % 1000),
                             "p" + std::to_string(i), 1),
              1)
        << i;
  }
  LoginGuard::Refusal why = LoginGuard::Refusal::kSpent;
  EXPECT_FALSE(guard.Take("0002", "", "new place", &why));
  EXPECT_EQ(why, LoginGuard::Refusal::kManyPlaces);
  EXPECT_TRUE(guard.Take("0002", "", "p7").has_value());
  EXPECT_TRUE(guard.Take("0002", "U7", "new place").has_value());
  clock.Advance(LoginGuard::kWindow);
  EXPECT_TRUE(guard.Take("0002", "", "new place").has_value());
}

// Checks under way hold back no waiter number (logins sent together, each
// waiting its turn at the back-end, are let through whatever their number),
// up to as many as requests are served at once; those that turn out wrong
// count toward the place's ten numbers, the right ones nothing.
TEST(LoginGuardTest, ChecksUnderWayHoldBackNoWaiterNumber) {
  MovingClock clock;
  LoginGuard guard(clock);
  // Each place its own waiter numbers (a waiter's allowance is 5 checks).
  for (const std::string place :
       {"10.0.0.9", "127.0.0.1", "127.0.0.1 192.168.1.5"}) {
    SCOPED_TRACE(place);
    const auto number = [&place](std::size_t i) {
      return place + "/" + std::to_string(i);
    };
    std::vector<PasswordCheck> under_way;
    for (std::size_t i = 0; i < LoginGuard::kMaxUnderWayOfPlace; ++i) {
      const auto check = guard.Take(number(i), "", place);
      ASSERT_TRUE(check) << i;
      under_way.push_back(*check);
    }
    LoginGuard::Refusal why = LoginGuard::Refusal::kSpent;
    EXPECT_FALSE(guard.Take(number(99), "", place, &why));
    EXPECT_EQ(why, LoginGuard::Refusal::kManyUnderWay);
    for (std::size_t i = 0; i < under_way.size(); ++i) {
      if (i < 20) {
        guard.GiveBack(under_way[i]);
      } else if (i < 20 + LoginGuard::kMaxWaitersOfPlace) {
        guard.Refused(under_way[i], "U1", place);
      }
    }
    EXPECT_FALSE(guard.Take(number(99), "", place, &why));
    EXPECT_EQ(why, LoginGuard::Refusal::kManyWaiters);
    EXPECT_TRUE(guard.Take(number(25), "", place).has_value());
    EXPECT_TRUE(guard.Take(number(1), "", "10.0.0.10").has_value());
  }
  clock.Advance(LoginGuard::kWindow);
  EXPECT_TRUE(guard.Take("10.0.0.9/99", "", "10.0.0.9").has_value());
}

// Behind the reverse proxy's socket address a place is the address a login
// names, up to 1,000 of them; beyond, a new named place is refused, while
// the named places followed, every other socket address (whatever it
// names: one place each) and a handheld's own allowance are served.
TEST(LoginGuardTest, TheProxysNamedPlacesAreBoundedApartFromTheOthers) {
  MovingClock clock;
  LoginGuard guard(clock);
  const std::string proxy(LoginGuard::kProxyAddress);
  for (std::size_t i = 0; i < LoginGuard::kMaxProxyPlaces; ++i) {
    ASSERT_EQ(WrongPasswords(guard, "j" + std::to_string(i),
                             proxy + " 10.9." + std::to_string(i / 250) + "." +
                                 std::to_string(i % 250),
                             1),
              1)
        << i;
  }
  LoginGuard::Refusal why = LoginGuard::Refusal::kSpent;
  EXPECT_FALSE(guard.Take("0002", "", proxy + " 192.168.1.9", &why));
  EXPECT_EQ(why, LoginGuard::Refusal::kManyPlaces);
  EXPECT_TRUE(guard.Take("0002", "", proxy + " 10.9.0.7").has_value());
  EXPECT_TRUE(guard.Take("0002", "U7", proxy + " 192.168.1.9").has_value());
  // Another socket address makes one place, whatever it names.
  for (std::size_t i = 0; i < LoginGuard::kMaxWaitersOfPlace; ++i) {
    ASSERT_EQ(WrongPasswords(guard, "k" + std::to_string(i),
                             "10.0.0.66 10.9.9." + std::to_string(i), 1),
              1);
  }
  EXPECT_FALSE(guard.Take("k99", "", "10.0.0.66 10.9.9.99", &why));
  EXPECT_EQ(why, LoginGuard::Refusal::kManyWaiters);
  EXPECT_TRUE(guard.Take("0002", "", "10.0.0.3").has_value());
  clock.Advance(LoginGuard::kWindow);
  EXPECT_TRUE(guard.Take("0002", "", proxy + " 192.168.1.9").has_value());
}

// A guard started again with what the registry kept counts those wrong
// passwords for the rest of their minute: the waiter's allowance and a
// handheld's own stay spent, and come back when the minute is over.
TEST(LoginGuardTest, WrongPasswordsKeptCountAgainAfterARestart) {
  MovingClock clock;
  std::vector<LoginGuard::Kept> kept;
  {
    LoginGuard guard(clock);
    ASSERT_EQ(WrongPasswords(guard, "0001", "10.0.0.9", LoginGuard::kMaxChecks,
                             &kept),
              LoginGuard::kMaxChecks);
    ASSERT_EQ(WrongPasswords(guard, "0001", "10.0.0.7", LoginGuard::kMaxChecks,
                             &kept, "U7"),
              LoginGuard::kMaxChecks);
  }
  ASSERT_EQ(kept.size(), 2u * LoginGuard::kMaxChecks);
  EXPECT_EQ(kept.front().allowance, "waiter 0001");
  EXPECT_EQ(kept.front().place, "10.0.0.9");
  EXPECT_EQ(kept.back().allowance, "handheld U7");
  EXPECT_EQ(kept.back().place, "");

  clock.Advance(std::chrono::seconds(50));
  LoginGuard again(clock);
  again.Restore(kept);
  EXPECT_FALSE(again.Take("0001", "", "10.0.0.2"));
  EXPECT_FALSE(again.Take("0001", "U7", "10.0.0.7"));
  EXPECT_TRUE(again.Take("0002", "", "10.0.0.2"));
  clock.Advance(std::chrono::seconds(10));
  EXPECT_TRUE(again.Take("0001", "", "10.0.0.2"));
  EXPECT_TRUE(again.Take("0001", "U7", "10.0.0.7"));
}

// Wrong passwords kept by this build or an earlier one count again where
// this build counts them: behind the reverse proxy at the named place (an
// earlier build kept the proxy's socket address alone, its own place
// here), elsewhere at the socket address (an older build kept the named
// address too).
TEST(LoginGuardTest, KeptPlacesCountWhereThisBuildCountsThem) {
  const struct {
    const char* why;
    std::string kept;  // the place as kept
    // The places where a new waiter number is held back, and served.
    std::vector<std::string> held, served;
  } cases[] = {
      {"behind the proxy, named",
       "127.0.0.1 192.168.1.9",
       {"127.0.0.1 192.168.1.9"},
       {"127.0.0.1", "127.0.0.1 192.168.1.8"}},
      {"behind the proxy, kept by its socket address",
       "127.0.0.1",
       {"127.0.0.1"},
       {"127.0.0.1 192.168.1.9"}},
      {"elsewhere, kept with the named address",
       "10.0.0.66 10.9.0.1",
       {"10.0.0.66", "10.0.0.66 10.9.0.2"},
       {"10.0.0.67 10.9.0.1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    MovingClock clock;
    std::vector<LoginGuard::Kept> kept;
    {
      LoginGuard guard(clock);
      for (std::size_t i = 0; i < LoginGuard::kMaxWaitersOfPlace; ++i) {
        ASSERT_EQ(WrongPasswords(guard, "j" + std::to_string(i), "10.0.0.1", 1,
                                 &kept),
                  1);
      }
    }
    for (LoginGuard::Kept& check : kept) check.place = c.kept;
    clock.Advance(std::chrono::seconds(30));
    LoginGuard again(clock);
    again.Restore(kept);
    for (const std::string& place : c.held) {
      LoginGuard::Refusal why = LoginGuard::Refusal::kSpent;
      EXPECT_FALSE(again.Take("j99", "", place, &why)) << place;
      EXPECT_EQ(why, LoginGuard::Refusal::kManyWaiters) << place;
    }
    for (const std::string& place : c.served) {
      const auto check = again.Take("j99", "", place);
      EXPECT_TRUE(check) << place;
      if (check) again.GiveBack(*check);
    }
  }
}

}  // namespace
}  // namespace gateway::protocol
