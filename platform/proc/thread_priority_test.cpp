/*
 * Checks that LowerThisThreadsPriority changes only the calling thread's nice value and stops at
 * 19. The change runs in a worker thread, and nice values are read by thread id before and after.
 */
#include "platform/proc/thread_priority.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace platform::proc {
namespace {

int PriorityOf(pid_t thread) {
  return ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
}

TEST(ThreadPriorityTest, LowersTheCallingThreadAloneAndStopsAtTheLowest) {
  const pid_t main_thread = ::gettid();
  const int main_before = PriorityOf(main_thread);
  int lowered = 0;
  int expected = 0;
  int lowest = 0;
  std::thread worker([&] {
    const int before = PriorityOf(::gettid());
    // A run already started low reaches the lowest sooner.
    expected = std::min(before + 5, 19) - before;
    ASSERT_TRUE(LowerThisThreadsPriority(5));
    lowered = PriorityOf(::gettid()) - before;
    // 40 steps go past the lowest value, so the result is clamped to 19.
    ASSERT_TRUE(LowerThisThreadsPriority(40));
    lowest = PriorityOf(::gettid());
  });
  worker.join();
  EXPECT_EQ(lowered, expected);
  EXPECT_EQ(lowest, 19);
  // The main thread keeps its nice value.
  EXPECT_EQ(PriorityOf(main_thread), main_before);
}

}  // namespace
}  // namespace platform::proc
