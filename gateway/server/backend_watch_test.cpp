#include "gateway/server/backend_watch.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <set>

namespace gateway::server {
namespace {

using namespace std::chrono_literals;
using Verdict = BackendWatch::Verdict;

// Processes as the test sets them up.
struct FakeProcesses {
  pid_t parent = 100;
  std::set<pid_t> alive = {100, 200};
  BackendWatch::Probes probes() {
    return {[this] { return parent; },
            [this](pid_t pid) { return alive.count(pid) > 0; }};
  }
};

// A ping that always goes, counted in `pings`.
std::function<bool()> CountingPing(int& pings) {
  return [&pings] {
    ++pings;
    return true;
  };
}

TEST(BackendWatchTest, ABackEndThatEchoesItsPingsAnswers) {
  FakeProcesses processes;
  BackendWatch watch(100, 5s, processes.probes());
  const auto start = BackendWatch::Clock::now();
  int pings = 0;
  const auto ping = CountingPing(pings);
  for (int second = 0; second < 20; ++second) {
    EXPECT_EQ(watch.Tick(start + std::chrono::seconds(second), ping),
              Verdict::kAnswering);
    watch.Heard(200);
  }
  EXPECT_EQ(pings, 20);
  EXPECT_EQ(watch.backend_pid(), 200);
}

TEST(BackendWatchTest, ASilentBackEndIsToldAfterTheSilenceAndPingedSparingly) {
  FakeProcesses processes;
  BackendWatch watch(100, 5s, processes.probes());
  const auto start = BackendWatch::Clock::now();
  int pings = 0;
  const auto ping = CountingPing(pings);
  for (int second = 0; second < 5; ++second) {
    EXPECT_EQ(watch.Tick(start + std::chrono::seconds(second), ping),
              Verdict::kAnswering)
        << second;
  }
  EXPECT_EQ(watch.Tick(start + 5s, ping), Verdict::kSilent);
  EXPECT_EQ(watch.Tick(start + 9s, ping), Verdict::kSilent);
  // One ping per silence time while it does not answer.
  EXPECT_EQ(pings, 2);
  // Its answer (to any request) brings it back.
  watch.Heard(200);
  EXPECT_EQ(watch.Tick(start + 10s, ping), Verdict::kAnswering);
}

TEST(BackendWatchTest, AWindowThatTakesNoPingIsSilentAtOnce) {
  FakeProcesses processes;
  BackendWatch watch(100, 5s, processes.probes());
  const auto start = BackendWatch::Clock::now();
  bool reachable = false;
  const auto ping = [&reachable] { return reachable; };
  EXPECT_EQ(watch.Tick(start, ping), Verdict::kSilent);
  reachable = true;  // tried again at the next beat
  EXPECT_EQ(watch.Tick(start + 1s, ping), Verdict::kAnswering);
}

TEST(BackendWatchTest, TheGatewayEndsWhenItsStarterOrTheBackEndIsGone) {
  const auto now = BackendWatch::Clock::now();
  const auto ping = [] { return true; };
  {
    FakeProcesses processes;
    BackendWatch watch(100, 5s, processes.probes());
    EXPECT_EQ(watch.Tick(now, ping), Verdict::kAnswering);
    processes.parent = 1;  // re-parented: the starter has ended
    EXPECT_EQ(watch.Tick(now, {}), Verdict::kGone);
  }
  {
    FakeProcesses processes;
    BackendWatch watch(0, 5s, processes.probes());  // no starter to watch
    watch.Heard(200);
    processes.parent = 1;
    EXPECT_EQ(watch.Tick(now, ping), Verdict::kAnswering);
    processes.alive.erase(200);  // the back-end that spoke has ended
    EXPECT_EQ(watch.Tick(now, ping), Verdict::kGone);
  }
}

TEST(BackendWatchTest, AnEndedProcessCountsAsGoneBeforeItIsReaped) {
  const BackendWatch::Probes probes = BackendWatch::SystemProbes();
  EXPECT_EQ(probes.parent_pid(), ::getppid());
  EXPECT_TRUE(probes.process_alive(::getpid()));
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  // The child ends at once and stays a zombie until it is waited for.
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT),
            0);
  EXPECT_FALSE(probes.process_alive(child));
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(probes.process_alive(child));
}

}  // namespace
}  // namespace gateway::server
